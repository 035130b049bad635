// The browser's search: which names hold a text.
#include "main/find.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NameHolds, ComparesTheLettersAToZWithoutCaseAndEveryOtherByteAsItIs) {
    struct Case {
        const char* name;
        const char* text;
        bool holds;
    };
    const Case cases[] = {
        {"MAPS\\E1M1.WAD", "e1m1", true},
        {"maps\\e1m1.wad", "E1M1", true},
        {"DIR\\FILE0999999.DAT", "0999999.dat", true}, // at the very end
        {"DIR\\FILE0999999.DAT", "dir\\", true},       // at the start
        {"DIR\\FILE0999999.DAT", "DAT.", false},       // running past the end
        {"E1", "E10", false},                          // longer than the name
        {"EE1", "E1", true},                           // a false start before the match
        {"A_B", "a-b", false},
        {"{X}", "[X]", false},       // the bytes 0x20 above the capitals are no letters
        {"\x82T\x90", "\x90", true}, // code page 437 bytes compare as they are
        {"\x82T\x90", "\x82t", true},
        {"\x82", "\xE9", false},
        {"", "A", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.text);
        EXPECT_EQ(name_holds(c.name, c.text), c.holds);
    }
}

} // namespace
