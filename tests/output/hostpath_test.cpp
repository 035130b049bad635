// Output names of entries, the confinement test and the host form of names.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "output/hostpath.h"

namespace {

TEST(OutputName, JoinsWithOneBackslashAndReplacesSlashesAndBlanks) {
    struct Case {
        const char* directory;
        const char* stored;
        const char* expected;
        long stored_at;
        // clang-format off
    } cases[] = {
        {nullptr, "AHIB.RSD", "AHIB.RSD", 0},
        {"", "AHIB.RSD", "AHIB.RSD", 0},
        {nullptr, "GFX/TITLE SCR.PCX", "GFX\\TITLE_SCR.PCX", 0},
        {"C:\\OUT", "DATA\\X.TEX", "C:\\OUT\\DATA\\X.TEX", 7},
        {"My Out", "X", "My_Out\\X", 7},
        {"OUT\\", "X", "OUT\\\\X", 5},   // the directory's own backslash stays: two in a row
        {"/tmp/out", "A/B", "\\tmp\\out\\A\\B", 9},
        {nullptr, "", "", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.directory ? c.directory : "(null)") + " + " + c.stored);
        std::array<char, 256> out{};
        EXPECT_EQ(hostpath::output_name(c.directory, c.stored, out), c.stored_at);
        EXPECT_STREQ(out.data(), c.expected);
    }
}

TEST(OutputName, RefusesANameThatDoesNotFitInsteadOfCuttingIt) {
    std::array<char, 8> out{};
    EXPECT_EQ(hostpath::output_name("DIR", "1234", out), -1); // DIR\1234 and the NUL are 9 bytes
    EXPECT_EQ(hostpath::output_name("DIR", "123", out), 4);
    EXPECT_STREQ(out.data(), "DIR\\123");
    EXPECT_EQ(hostpath::output_name(nullptr, "12345678", out), -1);
}

TEST(Confinement, RefusesRootedDrivePrefixedAndParentLevelNames) {
    struct Case {
        const char* stored;
        bool confined;
        // clang-format off
    } cases[] = {
        {"X", true},
        {"DATA\\X.TEX", true},
        {"A/B/C", true},
        {"..\\X", false},
        {"\\X", false},
        {"/X", false},
        {"C:X", false},
        {"C:\\X", false},
        {"DATA\\..\\..\\X", false},
        {"DATA/../X", false},
        {"..", false},
        {"X\\..", false},
        {"X\\..\\", false},
        {"...\\X", true},      // three dots are an ordinary name
        {"..X\\X..", true},
        {".\\X", true},
        {"A\\C:\\X", true},    // a colon inside is an ordinary character on this host
        {"", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(hostpath::is_confined(c.stored), c.confined);
    }
}

TEST(HostForm, TurnsBackslashesIntoSlashesAndCodePage437IntoUtf8) {
    struct Case {
        const char* name;
        const char* host;
        // clang-format off
    } cases[] = {
        {"DATA\\X.TEX", "DATA/X.TEX"},
        {"C:\\OUT", "C:/OUT"},
        {"\\tmp\\out", "/tmp/out"},
        {"CAF\x82", "CAF\xC3\xA9"},             // é
        {"\x80\x9E\xE1", "\xC3\x87\xE2\x82\xA7\xC3\x9F"}, // Ç ₧ ß
        {"\xB0\xFF", "\xE2\x96\x91\xC2\xA0"},   // ░ and the no-break space
        {"\x01\x1B~", "\x01\x1B~"},             // low bytes stay as they are
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<char, 64> out{};
        ASSERT_TRUE(hostpath::to_host(c.name, out));
        EXPECT_STREQ(out.data(), c.host);
    }
}

TEST(HostForm, KeepsTheBytesOfTheUsersOwnPrefix) {
    // An ED destination typed as café (UTF-8 already) and a stored name with the CP437 é.
    const std::string name = "caf\xC3\xA9\\CAF\x82";
    std::array<char, 64> out{};
    ASSERT_TRUE(hostpath::to_host(name, out, 6));
    EXPECT_STREQ(out.data(), "caf\xC3\xA9/CAF\xC3\xA9");
    ASSERT_TRUE(hostpath::to_host(name, out));
    EXPECT_STREQ(out.data(), "caf\xE2\x94\x9C\xE2\x8C\x90/CAF\xC3\xA9"); // read as CP437: ├⌐
}

TEST(HostForm, RefusesAResultThatDoesNotFit) {
    std::array<char, 4> out{};
    EXPECT_TRUE(hostpath::to_host("ABC", out));
    EXPECT_FALSE(hostpath::to_host("ABCD", out));
    EXPECT_FALSE(hostpath::to_host("A\x82", std::span<char>(out.data(), 3))); // é needs two bytes and the NUL
    EXPECT_FALSE(hostpath::to_host("", std::span<char>()));
}

} // namespace
