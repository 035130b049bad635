// A directory counted on the way (CountWhileReading) must give exactly what the count at opening gives: the
// same entries, the same refusals and messages, the same count once the reading has passed the end. Held
// against every cut of archives built to end their directories in each of the ways a count can end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/veskfs.h"
#include "console/console.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/listed.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/variable_formats.h"

namespace {

using fixtures::Bytes;
using fixtures::Entry;
using fixtures::Listed;

std::vector<std::string> g_messages;
void keep(const char* text) { g_messages.emplace_back(text); }

// What opening and one reading in order gave, as a listing reads: entry after entry while the count
// (read afresh) is not reached; an entry refused past the count's end is not one.
struct Reading {
    int opened = 0;
    std::vector<std::string> open_messages;
    std::vector<Listed> entries;
    std::vector<std::vector<std::string>> entry_messages;
    std::uint32_t count = 0;
    bool operator==(const Reading&) const = default;
};

Reading read_in_order(const std::string& path, bool on_the_way, int& pending_after_open) {
    auto v = std::make_unique<CVeskFiles>();
    v->MsgSink = keep;
    v->CountWhileReading = on_the_way;
    g_messages.clear();
    Reading r;
    r.opened = v->Open(path.c_str());
    r.open_messages = g_messages;
    pending_after_open = v->VeskfInfo.count_pending;
    if (r.opened == 0) return r;
    for (std::uint32_t n = 0; n < v->VeskfInfo.files_count; ++n) {
        g_messages.clear();
        v->ReadRec(static_cast<long>(n));
        if (v->FileRec.set == 0 && n >= v->VeskfInfo.files_count) {
            EXPECT_TRUE(g_messages.empty()) << "the end of the directory is not a refusal";
            break;
        }
        r.entries.push_back(fixtures::current(*v));
        r.entry_messages.push_back(g_messages);
        if (v->FileRec.set == 0 && v->VeskfInfo.rec_len == 0) break; // a walk cannot go past it
    }
    r.count = v->VeskfInfo.files_count;
    return r;
}

struct Archive {
    std::string name;
    Bytes bytes;
    bool counted_on_the_way; // whether its format leaves the count to the reading
};

std::vector<Archive> archives() {
    const std::vector<Entry> three = {
        {"A.VOC", fixtures::filled(40, 1)}, {"DIR\\B.VOC", fixtures::filled(3, 2)}, {"C", {}}};
    std::vector<Archive> out;

    out.push_back({"THREE.PAK", fixtures::build_dune2(three), true});
    Bytes cut_name; // the last name never ends: counted, and refused when read
    fixtures::put_le32(cut_name, 8);
    cut_name.push_back(0);
    fixtures::put_le32(cut_name, 0x01000000);
    fixtures::put_text(cut_name, std::string(60, 'Z'));
    out.push_back({"CUTNAME.PAK", cut_name, true});

    out.push_back({"THREE.SWN", fixtures::build_swine(three), true});
    std::vector<Entry> many;
    for (int i = 0; i < 30; ++i) many.push_back({"NAME" + std::to_string(i), fixtures::filled(2, 0)});
    Bytes short_dir = fixtures::build_swine(many); // a directory length that ends before the entries do
    fixtures::set_le32(short_dir, 12, 256);
    out.push_back({"SHORTDIR.SWN", short_dir, true});

    out.push_back({"TREE.WTN",
                   fixtures::build_wtn({{"DIR", {}, 1, 2},
                                        {"A.PCX", fixtures::filled(20, 3)},
                                        {"B.WAV", fixtures::filled(30, 4)},
                                        {"EMPTY", {}, 1, 0},
                                        {"C.TXT", fixtures::filled(10, 5)},
                                        {"LAST", {}, 1, 0}}),
                   true});

    // Data enough that the entries that would fit in the archive are more than the directory holds.
    const std::vector<Entry> big = {
        {"A.PCX", fixtures::filled(300, 1)}, {"B.WAV", fixtures::filled(3, 2)}, {"C", {}}};
    out.push_back({"STARS.DAT", fixtures::build_moor3(big), true});
    Bytes no_stars = fixtures::build_moor3(big, false); // ends where the data starts
    out.push_back({"NOSTARS.DAT", no_stars, true});
    fixtures::set_le32(no_stars, 48, 0xFFFFFF00u); // the data start lies past the end: reads end the count
    out.push_back({"TOEND.DAT", no_stars, true});

    // The variants closed by "****": the 64-byte layout ends at the header's data start, the 80-byte one at
    // the first entry that reaches the data.
    out.push_back({"W.DAT", fixtures::build_moor_stars(big, "MH-W V1.0", false), true});
    out.push_back({"WNOSTARS.DAT", fixtures::build_moor_stars(big, "MH 1 REMAKE", false, false), true});
    out.push_back({"XXL.DAT", fixtures::build_moor_stars(big, "MHP XXL", true), true});
    Bytes xxl = fixtures::build_moor_stars(big, "MHINV XXL V1.0", true, false);
    out.push_back({"XNOSTARS.DAT", xxl, true});
    fixtures::set_le32(xxl, 80 + 64, 0xFFFFFF00u); // the lowest data offset lies past the end
    out.push_back({"XTOEND.DAT", xxl, true});

    // Formats counted by their header alone are not touched.
    out.push_back({"THREE.WAD", fixtures::build_pwad(three), false});
    out.push_back({"THREE.VOL",
                   fixtures::build_vol({{"A", fixtures::filled(40, 1)}, {"B", fixtures::filled(30, 2)}}),
                   false});
    return out;
}

TEST(CountWhileReading, GivesWhatTheCountAtOpeningGivesForEveryCutOfTheArchive) {
    fixtures::TempDir dir;
    ASSERT_TRUE(dir.ok());
    con::reset();
    for (const Archive& a : archives()) {
        int compared = 0;
        for (std::size_t cut = 0; cut <= a.bytes.size(); ++cut) {
            SCOPED_TRACE(a.name + " cut at " + std::to_string(cut));
            const std::string path =
                dir.write(a.name, Bytes(a.bytes.begin(), a.bytes.begin() + static_cast<long>(cut)));
            ASSERT_FALSE(path.empty());
            int pending = 0;
            const Reading at_opening = read_in_order(path, false, pending);
            EXPECT_EQ(pending, 0);
            const Reading on_the_way = read_in_order(path, true, pending);
            EXPECT_EQ(on_the_way, at_opening);
            if (on_the_way.opened != 0) {
                EXPECT_EQ(pending, a.counted_on_the_way ? 1 : 0);
                ++compared;
            }
        }
        EXPECT_GT(compared, 0) << a.name << ": no cut was recognised";
    }
}

} // namespace
