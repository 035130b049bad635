// R, A, D and N through the real binary: each command on every format that takes it, with everything it
// did not touch unchanged (read back through X's manifest: every other entry's name, fields and bytes, the
// archive-level fields); R by an entry's own bytes on real WADs; the refusals, which change nothing; and
// the archive writer's promises for an edit: links, modes, an archive changed meanwhile, SIGKILL.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

#include "archive/formats/table.h"
#include "archive/veskfs.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/formats.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/variable_formats.h"
#include "tests/fixtures/wad3.h"

namespace {

using fixtures::Bytes;
using fixtures::Entry;
using fixtures::RunResult;

RunResult run(const fixtures::TempDir& dir, const std::vector<std::string>& args,
              fixtures::RunOptions opt = {}) {
    opt.cwd = dir.path();
    RunResult r = fixtures::run_program(TOVRAK_BINARY, args, opt);
    EXPECT_FALSE(r.timed_out);
    return r;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        f.push_back(line.substr(at, tab - at));
    f.push_back(line.substr(at));
    return f;
}

// One entry as X's manifest records it, with its bytes.
// The writing end of the FIFO that an edit running in `edit` reads its bytes from, once the edit opens the
// other end (never blocking here: should the edit fail before, it is joined and -1 comes back).
int writer_of_fifo(const std::string& path, std::thread& edit) {
    int fifo = -1;
    for (int tries = 0; fifo < 0 && tries < 2000; ++tries) {
        fifo = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fifo < 0) ::usleep(5000);
    }
    if (fifo < 0) edit.join();
    return fifo;
}

struct Stored {
    std::string name, size, offset, fields, bytes;
};

// An archive read back through X: its archive-level lines (but its size and directory place) and entries.
struct Snapshot {
    std::vector<std::string> archive;
    std::vector<Stored> entries;
};

Snapshot snapshot(const fixtures::TempDir& dir, const std::string& file) {
    static int n = 0;
    const std::string out = "snap" + std::to_string(++n);
    const RunResult x = run(dir, {file, "X", out});
    EXPECT_EQ(x.exit_code, 0) << x.err;
    Snapshot s;
    std::istringstream m(fixtures::read_text(dir / (out + "/manifest.tsv")));
    for (std::string line; std::getline(m, line);) {
        const std::vector<std::string> f = split(line);
        if (f[0] == "entry" && f.size() >= 6) {
            // Fields that the layout derives from the directory's size follow it: Swine's name fields
            // lengthened to whole 256 bytes.
            std::string fields;
            for (std::size_t k = 6; k < f.size(); ++k) {
                if (f[k].rfind("len=", 0) != 0) fields += f[k] + " ";
            }
            s.entries.push_back({f[2], f[4], f[5], fields, fixtures::read_text(dir / (out + "/" + f[3]))});
        } else if (f[0] == "format" ||
                   (f[0] == "archive" && f.size() > 1 && f[1] != "size" && f[1] != "directory" &&
                    f[1] != "data")) { // DAT's data start follows the directory too
            s.archive.push_back(line);
        }
    }
    return s;
}

// The format's writer: the edits change what B writes.
const plan::Rules* writer_of(int type) {
    const formats::Format* f = formats::format_of(type);
    return f != nullptr ? f->writer : nullptr;
}

bool edited(int type) { return writer_of(type) != nullptr; }

// Where every entry keeps its offset, an edit leaves the other entries where they were.
// (Where the directory is fixed after the header and grows, what follows it moves.)
bool offsets_kept(int type) {
    return edited(type) && writer_of(type)->data_place == plan::DataPlace::Anywhere &&
           writer_of(type)->dir_place != plan::DirPlace::AfterHeader;
}

void expect_same(const Stored& a, const Stored& b, bool offsets) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.fields, b.fields);
    EXPECT_TRUE(a.bytes == b.bytes) << a.name;
    if (offsets) {
        EXPECT_EQ(a.offset, b.offset) << a.name;
    }
}

// The snapshot after an edit against the one before with the edit made to it.
void expect_snapshot(const Snapshot& got, const Snapshot& want, bool offsets, std::size_t changed) {
    EXPECT_EQ(got.archive, want.archive);
    ASSERT_EQ(got.entries.size(), want.entries.size());
    for (std::size_t i = 0; i < got.entries.size(); ++i) {
        SCOPED_TRACE("entry #" + std::to_string(i + 1));
        if (i == changed || want.entries[i].fields == "?") {
            EXPECT_EQ(got.entries[i].name, want.entries[i].name);
            EXPECT_EQ(got.entries[i].bytes, want.entries[i].bytes);
            continue;
        }
        expect_same(got.entries[i], want.entries[i], offsets);
    }
}

class EditEveryFormat : public testing::TestWithParam<fixtures::FormatRow> {
protected:
    void SetUp() override {
        const fixtures::Sample sample = row().build({{"FIRST", Bytes(60, 1)},
                                                     {"SECOND", Bytes(33, 2)},
                                                     {"THIRD", Bytes(21, 3)},
                                                     {"FOURTH", Bytes(70, 4)},
                                                     {"FIFTH", Bytes(17, 5)},
                                                     {"SIXTH", Bytes(44, 6)}});
        ASSERT_TRUE(fixtures::write_file(dir / row().file_name, sample.bytes));
        if (!sample.data.empty()) {
            ASSERT_TRUE(fixtures::write_file(dir / row().data_name, sample.data));
        }
        before = snapshot(dir, row().file_name);
        ASSERT_EQ(before.entries.size(), 6u);
        named = writer_of(row().type)->name_width != 0;
    }
    const fixtures::FormatRow& row() const { return GetParam(); }
    RunResult edit(const std::vector<std::string>& words) {
        std::vector<std::string> args = {row().file_name};
        args.insert(args.end(), words.begin(), words.end());
        return run(dir, args);
    }
    Stored added(const std::string& name, const std::string& bytes) const {
        return {named ? name : "", std::to_string(bytes.size()), "", "?", bytes}; // the format's defaults
    }

    fixtures::TempDir dir;
    Snapshot before;
    bool named = false;
};

TEST_P(EditEveryFormat, RReplacesOneEntrysBytesAndNothingElse) {
    const std::string longer(150, 'r');
    fixtures::write_text(dir / "new.bin", longer);
    const RunResult r = edit({"R", "#2", "new.bin"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Snapshot want = before;
    want.entries[1].bytes = longer;
    expect_snapshot(snapshot(dir, row().file_name), want, offsets_kept(row().type), 1);
    // And back: by its old bytes, from standard input.
    fixtures::RunOptions input;
    input.input = std::string(33, '\2');
    const RunResult back = run(dir, {row().file_name, "R", "#2", "-"}, input);
    ASSERT_EQ(back.exit_code, 0) << back.err;
    expect_snapshot(snapshot(dir, row().file_name), before, false, 6);
}

TEST_P(EditEveryFormat, DDeletesTheEntriesAndNothingElse) {
    const RunResult r = edit({"D", "#3", "#1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Snapshot want = before;
    want.entries.erase(want.entries.begin() + 2);
    want.entries.erase(want.entries.begin());
    expect_snapshot(snapshot(dir, row().file_name), want, offsets_kept(row().type), 6);
}

TEST_P(EditEveryFormat, AAddsAtTheEndOrAfterAnEntryAndNothingElse) {
    fixtures::write_text(dir / "one", "one new entry");
    fixtures::write_text(dir / "two", std::string(90, 't'));
    const std::string name = named ? "NEW" : "-";
    RunResult r = edit({"A", name, "one"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = edit({"A", "#1", name + "2", "two"});
    if (!named) {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("no stored names"), std::string::npos) << r.err;
        r = edit({"A", "#1", "-", "two"});
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Snapshot want = before;
    want.entries.push_back(added("NEW", "one new entry"));
    want.entries.insert(want.entries.begin() + 1, added("NEW2", std::string(90, 't')));
    const Snapshot got = snapshot(dir, row().file_name);
    ASSERT_EQ(got.entries.size(), want.entries.size());
    expect_snapshot(got, want, false, 1);
    for (const std::size_t i : {std::size_t{0}, std::size_t{2}, std::size_t{3}, std::size_t{6}}) {
        if (offsets_kept(row().type)) {
            EXPECT_EQ(got.entries[i].offset, want.entries[i].offset);
        }
    }
    EXPECT_EQ(got.entries[7].bytes, "one new entry");
    EXPECT_EQ(got.entries[7].name, want.entries[7].name);
}

TEST_P(EditEveryFormat, NRenamesOneEntryAndNothingElseOrIsRefusedWhereEntriesHaveNoNames) {
    const std::string file = fixtures::read_text(dir / row().file_name);
    const RunResult r = edit({"N", "#4", "RENAMED"});
    if (!named) {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("no stored names"), std::string::npos) << r.err;
        EXPECT_EQ(fixtures::read_text(dir / row().file_name), file);
        return;
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Snapshot want = before;
    want.entries[3].name = "RENAMED";
    const Snapshot got = snapshot(dir, row().file_name);
    expect_snapshot(got, want, offsets_kept(row().type), 3);
}

std::vector<fixtures::FormatRow> edited_rows() {
    std::vector<fixtures::FormatRow> rows;
    for (const fixtures::FormatRow& row : fixtures::format_rows())
        if (edited(row.type)) rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Formats, EditEveryFormat, testing::ValuesIn(edited_rows()),
                         [](const auto& info) { return std::string(info.param.label); });

// What L lists of a WAD, as deutex_listing gives what deutex lists.
std::vector<std::string> l_listing(const fixtures::TempDir& dir, const std::string& wad) {
    std::vector<std::string> ours;
    for (const std::string& line : run(dir, {wad, "L"}).lines()) {
        const std::vector<std::string> f = split(line);
        ours.push_back(f[2] + "\t" + f[3]);
    }
    return ours;
}

TEST(EditCommands, ROnRealWadsByAnEntrysOwnBytesGivesTheSameFileAndEditsListTheSameUnderDeutex) {
    const std::string path = "/usr/share/games/doom/freedoom2.wad";
    if (::access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "no freedoom2.wad here";
    fixtures::TempDir dir;
    fixtures::write_text(dir / "f.wad", fixtures::read_text(path));
    // The first, one in a map, an empty marker, one past a gap, and the last.
    for (const char* n : {"#1", "#2", "#3", "#353", "#1000", "#3649"}) {
        SCOPED_TRACE(n);
        const RunResult p = run(dir, {"f.wad", "P", n});
        fixtures::write_text(dir / "lump", p.out);
        const RunResult r = run(dir, {"f.wad", "R", n, "lump"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    EXPECT_TRUE(fixtures::read_text(dir / "f.wad") == fixtures::read_text(path));

    fixtures::write_text(dir / "big", std::string(20000, 'b'));
    for (const std::vector<std::string>& words : {std::vector<std::string>{"R", "PLAYPAL", "big"},
                                                  {"A", "#1", "NEWLUMP", "big"},
                                                  {"D", "DS*"},
                                                  {"N", "#2", "MAP00"}}) {
        std::vector<std::string> args = {"f.wad"};
        args.insert(args.end(), words.begin(), words.end());
        const RunResult r = run(dir, args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    const std::vector<std::string> ours = l_listing(dir, "f.wad");
    EXPECT_EQ(ours[1], "20000\tMAP00");
    EXPECT_EQ(run(dir, {"f.wad", "P", "PLAYPAL"}).out, std::string(20000, 'b'));
    if (::access("/usr/games/deutex", X_OK) == 0) {
        EXPECT_EQ(fixtures::deutex_listing(dir.path(), "f.wad"), ours);
    }
}

// Bytes that nothing in the directory covers stay where they were, also where an edit moves what grew to
// the end: here five bytes after the directory, which a grown directory or entry must not be written over.
TEST(EditCommands, BytesThatNothingCoversStayWhenAnEditMovesWhatGrew) {
    fixtures::TempDir dir;
    fixtures::write_text(dir / "x", "a new lump");
    fixtures::write_text(dir / "big", std::string(500, 'b'));
    Bytes wad = fixtures::build_pwad({{"ONE", Bytes(40, 1)}, {"TWO", Bytes(30, 2)}});
    for (const char c : std::string("TRAIL")) wad.push_back(static_cast<std::uint8_t>(c));
    const std::string old(wad.begin(), wad.end());
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"A", "NEW", "x"}, {"R", "#1", "big"}, {"A", "#1", "NEW", "x"}}) {
        SCOPED_TRACE(words[0] + " " + words[1]);
        ASSERT_TRUE(fixtures::write_file(dir / "t.wad", wad));
        std::vector<std::string> args = {"t.wad"};
        args.insert(args.end(), words.begin(), words.end());
        const RunResult r = run(dir, args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string now = fixtures::read_text(dir / "t.wad");
        ASSERT_GT(now.size(), old.size());
        // The old lumps and the trailing bytes are where they were.
        EXPECT_TRUE(now.substr(12, 70) == old.substr(12, 70));
        EXPECT_EQ(now.substr(old.size() - 5, 5), "TRAIL");
        EXPECT_EQ(run(dir, {"t.wad", "P", words[0] == "R" ? "ONE" : "NEW"}).out,
                  words[0] == "R" ? std::string(500, 'b') : "a new lump");
    }
}

// D of an entry whose bytes others share: the first of them holds the bytes now and the rest share them
// with it; entries after a removed one keep theirs.
TEST(EditCommands, DOfAnEntryOthersShareLeavesThemTheirBytes) {
    fixtures::TempDir dir;
    Bytes wad = fixtures::build_pwad({{"A", Bytes(10, 1)}, {"B", {}}, {"C", {}}, {"D", Bytes(5, 4)}});
    // B and C point at A's bytes.
    for (const std::size_t at : {std::size_t{12 + 15 + 16}, std::size_t{12 + 15 + 32}}) {
        fixtures::set_le16(wad, at, 12);
        fixtures::set_le16(wad, at + 4, 10);
    }
    ASSERT_TRUE(fixtures::write_file(dir / "s.wad", wad));
    const RunResult r = run(dir, {"s.wad", "D", "A", "#4"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(l_listing(dir, "s.wad"), (std::vector<std::string>{"10\tB", "10\tC"}));
    for (const char* name : {"B", "C"}) {
        EXPECT_EQ(run(dir, {"s.wad", "P", name}).out, std::string(10, '\1')) << name;
    }
    const Snapshot after = snapshot(dir, "s.wad");
    ASSERT_EQ(after.entries.size(), 2u);
    EXPECT_EQ(after.entries[0].offset, after.entries[1].offset);
}

// Where the games read a name up to a zero byte after it (Quake PAK, WAD2, WAD3), a name that A or N is
// given must leave room for that byte: a name that fills the field would run on into the next one.
TEST(EditCommands, NamesGivenLeaveRoomForTheZeroByteWhereTheGamesReadUpToOne) {
    fixtures::TempDir dir;
    fixtures::write_text(dir / "x", "bytes");
    const struct {
        const char* file;
        Bytes archive;
        std::size_t width;
    } rows[] = {
        {"t.pak", fixtures::build_quake_pak({{"a.txt", Bytes(4, 1)}}), 56},
        {"two.wad", fixtures::build_wad2({{"A", Bytes(40, 1)}}), 16},
        {"three.wad", fixtures::build_wad3({{"A", Bytes(40, 1)}}), 16},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        ASSERT_TRUE(fixtures::write_file(dir / row.file, row.archive));
        const std::string full(row.width, 'n');
        const std::string fits(row.width - 1, 'n');
        for (const std::vector<std::string>& words :
             {std::vector<std::string>{"N", "#1", full}, {"A", full, "x"}}) {
            const RunResult r = run(dir, {row.file, words[0], words[1], words[2]});
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.err.find("at most " + std::to_string(row.width - 1) + " (the game reads"),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(fixtures::read_text(dir / row.file) ==
                        std::string(row.archive.begin(), row.archive.end()));
        }
        const RunResult r = run(dir, {row.file, "N", "#1", fits});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(run(dir, {row.file, "L"}).out.find(fits), std::string::npos);
    }
}

// Refusals: each says why, and the archive stays byte for byte as it was.
TEST(EditCommands, RefusalsSayWhyAndLeaveTheArchiveAsItWas) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(
        dir / "m.wad",
        fixtures::build_pwad(
            {{"MAP01", {}}, {"THINGS", Bytes(10, 1)}, {"MAP02", {}}, {"THINGS", Bytes(12, 2)}})));
    ASSERT_TRUE(fixtures::write_file(dir / "t.vol", fixtures::build_vol({{"", Bytes(16, 5)}})));
    ASSERT_TRUE(fixtures::write_file(dir / "t.lgp", fixtures::build_lgp({{"A.TEX", Bytes(64, 1)}})));
    // A WAD whose only lump runs past the archive's end (its size field says 1000, it holds 60).
    Bytes cut = fixtures::build_pwad({{"ONE", Bytes(60, 1)}});
    fixtures::set_le16(cut, 12 + 60 + 4, 1000);
    ASSERT_TRUE(fixtures::write_file(dir / "cut.wad", cut));
    // DATs whose directory ends with the entry named ****, which no entry may follow.
    ASSERT_TRUE(fixtures::write_file(dir / "s.dat",
                                     fixtures::build_moor3({{"A", Bytes(3, 1)}, {"****", {}}}, false)));
    ASSERT_TRUE(fixtures::write_file(dir / "w.dat",
                                     fixtures::build_moor_stars({{"A", Bytes(3, 1)}}, "MH-W V1.0", false)));
    // A Dune 2 PAK whose first name is longer than the 255 bytes a record holds.
    ASSERT_TRUE(fixtures::write_file(
        dir / "l.pak",
        fixtures::build_dune2({{std::string(300, 'A'), Bytes(3, 1)}, {"B.VOC", Bytes(3, 2)}})));
    fixtures::write_text(dir / "x", "bytes");
    fixtures::write_text(dir / "empty", "");
    ::mkdir((dir / "sub").c_str(), 0755);
    const std::string wad = fixtures::read_text(dir / "m.wad");
    const std::string vol = fixtures::read_text(dir / "t.vol");
    const std::string cut_wad = fixtures::read_text(dir / "cut.wad");
    const std::string dats = fixtures::read_text(dir / "s.dat") + fixtures::read_text(dir / "w.dat");
    const std::string long_named = fixtures::read_text(dir / "l.pak");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"m.wad", "R", "THINGS", "x"}, 1, "'THINGS' names 2 entries (#2, #4)"},
        {{"m.wad", "D", "things"}, 1, "names 2 entries"},
        {{"m.wad", "R", "TH*", "x"}, 2, "a name without a star"},
        {{"m.wad", "N", "*", "NEW"}, 2, "a name without a star"},
        {{"m.wad", "R", "#5", "x"}, 1, "no entry #5"},
        {{"m.wad", "D", "NOTHERE"}, 1, "no entry matches 'NOTHERE'"},
        {{"m.wad", "N", "#1", "NINECHARS"}, 1, "at most 8"},
        {{"m.wad", "A", "#3", "x"},
         1,
         "'#3' would be read as an entry's number: give another name (A '#3' NAME"},
        {{"m.wad", "N", "#1", "#12"}, 1, "'#12' would be read as an entry's number: give another name"},
        {{"m.wad", "A", "OK", "x", "\x01", "x"}, 1, "control character"},
        {{"m.wad", "A", "OK", "missing"}, 1, "missing: No such file"},
        {{"m.wad", "R", "#1", "sub"}, 1, "Is a directory"},
        {{"m.wad", "A", "ODD"}, 2, "pairs of a name and a file"},
        {{"m.wad", "A", "X", "-", "Y", "-"}, 2, "standard input"},
        {{"m.wad", "R", "#1"}, 2, "R takes an entry and a file"},
        {{"t.vol", "N", "#1", "NAME"}, 1, "no stored names"},
        {{"t.vol", "R", "#1", "empty"}, 1, "empty entry"},
        {{"t.vol", "A", "NAME", "x"}, 1, "give - as the name"},
        {{"t.lgp", "D", "#1"}, 1, "D does not change LGP archives"},
        {{"cut.wad", "N", "#1", "TWO"}, 1, "runs past the archive's end"},
        {{"s.dat", "A", "NEW", "x"}, 1, "entry #2 out of place: an entry named **** ends the directory"},
        {{"w.dat", "A", "NEW", "x"}, 1, "entry #2 out of place"},
        {{"s.dat", "N", "A", "****"}, 1, "entry #1 out of place"},
        // A long name is matched whole, as L and P match it, and such an archive would lose its end.
        {{"l.pak", "R", std::string(300, 'a'), "x"}, 1, "longer than the 255 bytes"},
        {{"l.pak", "R", std::string(255, 'A'), "x"}, 1, "no entry matches"},
        {{"l.pak", "D", "B.VOC"}, 1, "longer than the 255 bytes"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const RunResult r = run(dir, c.args);
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(fixtures::read_text(dir / "m.wad") == wad);
        EXPECT_TRUE(fixtures::read_text(dir / "t.vol") == vol);
        EXPECT_TRUE(fixtures::read_text(dir / "cut.wad") == cut_wad);
        EXPECT_TRUE(fixtures::read_text(dir / "s.dat") + fixtures::read_text(dir / "w.dat") == dats);
        EXPECT_TRUE(fixtures::read_text(dir / "l.pak") == long_named);
    }
    // Nothing was left beside them.
    std::size_t files = 0;
    if (DIR* d = ::opendir(dir.path().c_str())) {
        while (const dirent* e = ::readdir(d)) files += e->d_name[0] != '.';
        ::closedir(d);
    }
    EXPECT_EQ(files, 10u);
}

TEST(EditCommands, ALinkedArchiveIsReplacedWhereItPointsAndKeepsItsMode) {
    fixtures::TempDir dir;
    ::mkdir((dir / "real").c_str(), 0755);
    ASSERT_TRUE(fixtures::write_file(dir / "real/x.wad",
                                     fixtures::build_pwad({{"ONE", Bytes(5, 1)}, {"TWO", Bytes(40, 2)}})));
    ::chmod((dir / "real/x.wad").c_str(), 0640);
    ASSERT_EQ(::symlink("real/x.wad", (dir / "link.wad").c_str()), 0);
    fixtures::write_text(dir / "new", "replaced");
    const RunResult r = run(dir, {"link.wad", "R", "ONE", "new"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "link.wad").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat((dir / "real/x.wad").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(run(dir, {"real/x.wad", "P", "ONE"}).out, "replaced");
}

TEST(EditCommands, AnArchiveChangedByAnotherProcessMeanwhileIsNotReplaced) {
    fixtures::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Appended to, the archive is longer than the edit read it; cut short, the copy of its bytes runs out.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"appended",
         [&] {
             std::ofstream other(dir / "x.wad", std::ios::binary | std::ios::app);
             other << "appended by another";
         }},
        {"cut short", [&] { EXPECT_EQ(::truncate((dir / "x.wad").c_str(), 20), 0); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(fixtures::write_file(
            dir / "x.wad", fixtures::build_pwad({{"ONE", Bytes(5, 1)}, {"TWO", Bytes(40, 2)}})));
        RunResult r;
        // The edit has read the archive and waits for the bytes; meanwhile another writer changes it.
        std::thread edit([&] { r = run(dir, {"x.wad", "R", "ONE", "fifo"}); });
        const int fifo = writer_of_fifo(dir / "fifo", edit);
        ASSERT_GE(fifo, 0) << r.err;
        change();
        const std::string theirs = fixtures::read_text(dir / "x.wad");
        EXPECT_EQ(::write(fifo, "new", 3), 3);
        ::close(fifo);
        edit.join();
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("another process changed it"), std::string::npos) << r.err;
        EXPECT_TRUE(fixtures::read_text(dir / "x.wad") == theirs);
    }
}

// Two edits that read one archive at once: the one that replaces it second would put its change over the
// first one's, reported done and lost. Here the other edit holds the archive in its last step (locked, as
// an edit holds it from its check to its rename) and then puts its own archive in place; the waiting edit
// finds another file under the name and leaves it.
TEST(EditCommands, OfTwoEditsThatReadTheArchiveAtOnceTheSecondToFinishLeavesTheFirstOnesChange) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad",
                                     fixtures::build_pwad({{"ONE", Bytes(5, 1)}, {"TWO", Bytes(40, 2)}})));
    ASSERT_TRUE(fixtures::write_file(dir / "theirs.wad", fixtures::build_pwad({{"THEIRS", Bytes(60, 3)}})));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    RunResult r;
    std::thread edit([&] { r = run(dir, {"x.wad", "R", "ONE", "fifo"}); });
    const int fifo = writer_of_fifo(dir / "fifo", edit);
    ASSERT_GE(fifo, 0) << r.err;
    const int held = ::open((dir / "x.wad").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(::write(fifo, "new", 3), 3);
    ::close(fifo);
    ::usleep(200000); // time enough for the edit to reach its last step
    EXPECT_EQ(::rename((dir / "theirs.wad").c_str(), (dir / "x.wad").c_str()), 0);
    ::close(held);
    edit.join();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("another process changed it"), std::string::npos) << r.err;
    EXPECT_EQ(run(dir, {"x.wad", "P", "THEIRS"}).out, std::string(60, '\x03'));
}

// A lock on the archive that another process keeps (a stopped edit, another program) does not hold the
// edit for ever: after a few seconds it leaves the archive as it is and says why.
TEST(EditCommands, AnArchiveLockedByAnotherProcessForLongIsLeftAsItIs) {
    fixtures::TempDir dir;
    const Bytes wad = fixtures::build_pwad({{"ONE", Bytes(5, 1)}, {"TWO", Bytes(40, 2)}});
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", wad));
    fixtures::write_text(dir / "new", "new");
    const int held = ::open((dir / "x.wad").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const RunResult r = run(dir, {"x.wad", "R", "ONE", "new"});
    ::close(held);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("another process has held a lock on it"), std::string::npos) << r.err;
    EXPECT_TRUE(fixtures::read_bytes(dir / "x.wad") == wad);
}

// Started with standard input closed, the edit would open the archive as descriptor 0 and read it again
// as the new bytes of "-": a closed input is at its end, as everywhere, and the entry is empty.
TEST(EditCommands, StandardInputClosedGivesNoBytesNotTheArchiveItself) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad",
                                     fixtures::build_pwad({{"ONE", Bytes(5, 1)}, {"TWO", Bytes(40, 2)}})));
    for (const char* edit : {"R ONE -", "A NEW -"}) {
        SCOPED_TRACE(edit);
        ASSERT_TRUE(fixtures::write_file(
            dir / "x.wad", fixtures::build_pwad({{"ONE", Bytes(5, 1)}, {"TWO", Bytes(40, 2)}})));
        const RunResult r = fixtures::run_program(
            "/bin/sh", {"-c", std::string("\"$0\" x.wad ") + edit + " <&-; echo $?", TOVRAK_BINARY},
            {.cwd = dir.path()});
        EXPECT_EQ(r.out, "0\n") << r.err;
        const std::string entry = edit[0] == 'R' ? "ONE" : "NEW";
        EXPECT_EQ(run(dir, {"x.wad", "P", entry}).out, "");
        EXPECT_EQ(run(dir, {"x.wad", "P", "TWO"}).out, std::string(40, '\x02'));
    }
}

// A new archive that would grow past the file size limit (ulimit -f) fails as a full disk does: said on
// standard error, exit 1, the old archive as it was, not a signal that ends the run without a word.
TEST(EditCommands, PastTheFileSizeLimitAnEditOrABuildSaysSoAndChangesNothing) {
    fixtures::TempDir dir;
    const Bytes wad = fixtures::build_pwad({{"ONE", Bytes(5, 1)}, {"BIG", Bytes(300 * 1024, 2)}});
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", wad));
    ASSERT_EQ(run(dir, {"x.wad", "X", "src"}).exit_code, 0);
    ASSERT_TRUE(fixtures::write_file(dir / "y.wad", wad));
    fixtures::write_text(dir / "new", "new");
    for (const char* command : {"x.wad R ONE new", "x.wad D ONE", "y.wad B src"}) {
        SCOPED_TRACE(command);
        const RunResult r = fixtures::run_program(
            "/bin/sh", {"-c", std::string("ulimit -f 100 && \"$0\" ") + command + "; echo $?", TOVRAK_BINARY},
            {.cwd = dir.path()});
        EXPECT_EQ(r.out, "1\n");
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        EXPECT_TRUE(fixtures::read_bytes(dir / "x.wad") == wad);
        EXPECT_TRUE(fixtures::read_bytes(dir / "y.wad") == wad);
    }
}

// A file with new bytes that another process cuts short after the edit took its size: the edit names it.
// (The second file is a pipe, which holds the edit until the first has been cut.)
TEST(EditCommands, AFileOfNewBytesCutShortMeanwhileIsNamedAndNothingChanges) {
    fixtures::TempDir dir;
    const Bytes wad = fixtures::build_pwad({{"ONE", Bytes(5, 1)}, {"TWO", Bytes(40, 2)}});
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", wad));
    fixtures::write_text(dir / "new.bin", std::string(200000, 'n'));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    RunResult r;
    std::thread edit([&] { r = run(dir, {"x.wad", "A", "NEW", "new.bin", "LAST", "fifo"}); });
    const int fifo = writer_of_fifo(dir / "fifo", edit);
    ASSERT_GE(fifo, 0) << r.err;
    EXPECT_EQ(::truncate((dir / "new.bin").c_str(), 100), 0);
    EXPECT_EQ(::write(fifo, "last", 4), 4);
    ::close(fifo);
    edit.join();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("new.bin: cut short by another process"), std::string::npos) << r.err;
    EXPECT_TRUE(fixtures::read_bytes(dir / "x.wad") == wad);
}

TEST(EditCommands, SigkillDuringTheRewriteOfALargeArchiveLeavesTheOldOneWhole) {
    fixtures::TempDir dir;
    // A WAD of 96 MiB: a small lump, one of nearly 96 MiB that the rewrite must copy (its bytes written:
    // a hole is kept without a copy), a small one at the end, the directory after it.
    const std::uint32_t big = std::uint32_t{96} << 20;
    {
        const int fd = ::open((dir / "big.wad").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        Bytes h = fixtures::bytes_of("PWAD");
        fixtures::put_le32(h, 3);
        fixtures::put_le32(h, big);
        Bytes directory;
        for (const auto& [at, size, name] : {std::tuple{12u, 16u, "START"}, std::tuple{28u, big - 44, "HOLE"},
                                             std::tuple{big - 16, 16u, "END"}}) {
            fixtures::put_le32(directory, at);
            fixtures::put_le32(directory, size);
            fixtures::put_field(directory, name, 8);
        }
        const std::string filling(std::size_t{1} << 20, 'h');
        for (std::uint32_t at = 28; at < big - 16; at += static_cast<std::uint32_t>(filling.size())) {
            const std::size_t n = std::min<std::size_t>(filling.size(), big - 16 - at);
            ASSERT_EQ(::pwrite(fd, filling.data(), n, at), static_cast<ssize_t>(n));
        }
        const Bytes start(16, 7);
        const Bytes end(16, 9);
        ASSERT_EQ(::pwrite(fd, h.data(), h.size(), 0), static_cast<ssize_t>(h.size()));
        ASSERT_EQ(::pwrite(fd, start.data(), start.size(), 12), 16);
        ASSERT_EQ(::pwrite(fd, end.data(), end.size(), big - 16), 16);
        ASSERT_EQ(::pwrite(fd, directory.data(), directory.size(), big),
                  static_cast<ssize_t>(directory.size()));
        ::close(fd);
    }
    const std::string listed = run(dir, {"big.wad", "L"}).out;
    struct stat was {};
    ASSERT_EQ(::stat((dir / "big.wad").c_str(), &was), 0);
    fixtures::write_text(dir / "new",
                         std::string(40, 'n')); // outgrows its room: the hole's lump is copied whole
    fixtures::RunOptions kill;
    kill.signal_when = [](pid_t pid) { return fixtures::writing_new_file(pid, off_t{8} << 20); };
    kill.send_signal = SIGKILL;
    const RunResult r = run(dir, {"big.wad", "R", "START", "new"}, kill);
    EXPECT_EQ(r.signal, SIGKILL) << "the edit ended before it could be killed: " << r.err;
    struct stat now {};
    ASSERT_EQ(::stat((dir / "big.wad").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_size, was.st_size);
    EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    EXPECT_EQ(run(dir, {"big.wad", "L"}).out, listed);
    EXPECT_EQ(run(dir, {"big.wad", "P", "START"}).out, std::string(16, '\x07'));
    EXPECT_EQ(run(dir, {"big.wad", "P", "END"}).out, std::string(16, '\x09'));
    // Nothing is left beside it.
    std::size_t files = 0;
    if (DIR* d = ::opendir(dir.path().c_str())) {
        while (const dirent* e = ::readdir(d)) files += e->d_name[0] != '.';
        ::closedir(d);
    }
    EXPECT_EQ(files, 2u);
}

TEST(EditCommands, RollCagesDataFileKeepsEveryOldEntryWhereTheOldIndexReadsIt) {
    fixtures::TempDir dir;
    const fixtures::FormatRow* roll = nullptr;
    for (const fixtures::FormatRow& row : fixtures::format_rows())
        if (row.type == CVeskFiles::veskftype_roll) roll = &row;
    ASSERT_NE(roll, nullptr);
    const fixtures::Sample s = roll->build(
        {{"", Bytes(40, 1)}, {"", Bytes(30, 2)}, {"", Bytes(20, 3)}, {"", Bytes(10, 4)}, {"", Bytes(5, 5)}});
    ASSERT_TRUE(fixtures::write_file(dir / roll->file_name, s.bytes));
    ASSERT_TRUE(fixtures::write_file(dir / roll->data_name, s.data));
    const std::string old_index = fixtures::read_text(dir / roll->file_name);
    const std::string old_listing = run(dir, {roll->file_name, "L"}).out;
    fixtures::write_text(dir / "new", std::string(35, 'n'));
    ASSERT_EQ(run(dir, {roll->file_name, "R", "#1", "new"}).exit_code, 0);
    ASSERT_EQ(run(dir, {roll->file_name, "D", "#2"}).exit_code, 0);
    EXPECT_EQ(run(dir, {roll->file_name, "P", "#1"}).out, std::string(35, 'n'));
    EXPECT_EQ(run(dir, {roll->file_name, "P", "#2"}).out, std::string(20, '\x03'));
    // The old index beside the new data file, as a kill between the two renames would leave them.
    fixtures::write_text(dir / roll->file_name, old_index);
    EXPECT_EQ(run(dir, {roll->file_name, "L"}).out, old_listing);
    EXPECT_EQ(run(dir, {roll->file_name, "P", "#1"}).out, std::string(40, '\x01'));
    EXPECT_EQ(run(dir, {roll->file_name, "P", "#2"}).out, std::string(30, '\x02'));
}

// Layouts that the edits met in the fuzzer, each written out as bytes, with the edit and what L lists after
// it: the edit changes what it was asked to, and the archive says so.
struct OddLayout {
    const char* label;
    const char* file;
    Bytes bytes;
    std::vector<std::string> edit;
    const char* listed;                                            // L after the edit
    std::string input = {};                                        // the file "new", for R and A
    std::vector<std::pair<std::string, std::string>> printed = {}; // P of these entries after the edit
};

Bytes le32s(std::initializer_list<std::uint32_t> words, std::size_t size) {
    Bytes b;
    for (const std::uint32_t w : words) fixtures::put_le32(b, w);
    b.resize(size, 0xA5);
    return b;
}

// A GRP as its builder writes it, padded to the length detection reads.
Bytes grp_of(const std::vector<Entry>& entries) {
    Bytes b = fixtures::build_grp(entries);
    if (b.size() < 56) b.resize(56, 0);
    return b;
}

// An LBX whose one entry follows its directory, right before the trailer: zeros, the directory at 32, the
// entry's four bytes at 52, the trailer (count, directory) at 56.
Bytes lbx_entry_last() {
    Bytes b(32, 0);
    const std::string name = "ONE";
    b.insert(b.end(), name.begin(), name.end());
    b.resize(44, 0);
    fixtures::put_le32(b, 52);
    fixtures::put_le32(b, 4);
    for (const char c : std::string("abcd")) b.push_back(static_cast<std::uint8_t>(c));
    fixtures::put_le16(b, 1);
    fixtures::put_le32(b, 32);
    return b;
}

// A Quake PAK whose empty second entry says it starts 1.4 GB in.
Bytes pak_with_far_empty_entry() {
    Bytes b = fixtures::build_quake_pak({{"A", fixtures::bytes_of("abc")}, {"E", {}}});
    const std::size_t dir = b[4] | b[5] << 8;
    b[dir + 64 + 56 + 3] = 0x58;
    if (b.size() < 56) b.resize(56, 0);
    return b;
}

// A DAT whose header puts the data start at 64 KiB, past the archive's end.
Bytes dat_to_the_end(Bytes b) {
    b[48] = 0;
    b[49] = 0;
    b[50] = 1;
    return b;
}

std::vector<OddLayout> odd_layouts() {
    // A DAT whose second entry takes the first one's bytes.
    Bytes shared =
        fixtures::build_moor3({{"A", fixtures::bytes_of("abc")}, {"B", fixtures::bytes_of("xyz")}}, false);
    shared[128 + 48] = 192;
    // A DAT whose second entry says its bytes are three of the first directory entry's name field.
    Bytes in_dir =
        fixtures::build_moor3({{"A", fixtures::bytes_of("abc")}, {"B", fixtures::bytes_of("xyz")}}, false);
    in_dir[128 + 48] = 64 + 10;
    in_dir[128 + 49] = 0;
    // A PWAD whose second entry runs from its data over the whole directory to the archive's end.
    Bytes over_dir =
        fixtures::build_pwad({{"A", fixtures::bytes_of("abc")}, {"B", fixtures::bytes_of("xyz")}});
    over_dir.resize(56, 0);
    over_dir[over_dir[8] + 16 + 4] = 56 - 15;
    return {
        // A VOL table that repeats an offset (an empty entry merged) is kept as stored while it says what the
        // entries are; after a deletion it no longer does.
        {"VolTableWithARepeatedOffsetAfterADeletion",
         "x.vol",
         le32s({32, 37, 44, 44, 0, 0, 0, 0}, 56),
         {"D", "#2"},
         "1\t32\t5\tx\\file1\n"},
        // GRP entries are named by their stored names, as L lists them, not by the numbers E gives them.
        {"GrpEntryNamedAsLListsIt",
         "x.grp",
         grp_of({{"ABCD", fixtures::bytes_of("add")}}),
         {"N", "abcd", "EFGH"},
         "1\t32\t3\tEFGH\n"},
        // Where offsets follow from the sizes, an entry that becomes empty moves up everything after it.
        {"GrpEntryReplacedByNothing",
         "x.grp",
         grp_of({{"ABE", Bytes(16, 'a')}, {"BCF", Bytes(16, 'b')}, {"CCD", Bytes(6, 'c')}}),
         {"R", "#1", "new"},
         "1\t64\t0\tABE\n2\t64\t16\tBCF\n3\t80\t6\tCCD\n",
         "",
         {{"#2", std::string(16, 'b')}, {"#3", "cccccc"}}},
        // A DAT's directory runs on up to where the data begin: without entries the archive ends after its
        // header, or the old bytes there would read as an entry.
        {"DatWhoseOnlyEntryIsDeleted",
         "x.dat",
         fixtures::build_moor3({{"ABCD", fixtures::bytes_of("add")}}, false),
         {"D", "ABCD"},
         ""},
        // An LBX entry that lies last, against the trailer: grown, it does not fit where it stood.
        {"LbxLastEntryGrownAgainstTheTrailer",
         "x.lbx",
         lbx_entry_last(),
         {"R", "ONE", "new"},
         "1\t52\t5\tONE\n",
         "abcde",
         {{"ONE", "abcde"}}},
        // An empty entry may carry any offset, far past the end: new bytes go after everything instead (a
        // sparse archive of gigabytes otherwise).
        {"PakEmptyEntryAtAnOffsetFarPastTheEnd",
         "x.pak",
         pak_with_far_empty_entry(),
         {"R", "E", "new"},
         "1\t12\t3\tA\n2\t143\t3\tE\n",
         "xyz",
         {{"E", "xyz"}}},
        // An entry whose bytes run over the directory keeps them: the directory, written anew, moves.
        {"PwadEntryOverTheDirectory",
         "x.wad",
         over_dir,
         {"R", "A", "new"},
         "1\t88\t6\tA\n2\t15\t41\tB\n",
         "abcdef",
         {{"B", std::string(over_dir.begin() + 15, over_dir.end())}}},
        // A DAT whose directory runs to the archive's end (its data start lies past it): an entry grown at
        // the end must not become one more entry of the directory.
        {"DatDirectoryToTheEndAndItsLastEntryGrown",
         "x.dat",
         dat_to_the_end(fixtures::build_moor3({{"A", fixtures::bytes_of("abc")}}, false)),
         {"R", "A", "new"},
         "1\t128\t70\tA\n",
         std::string(70, 'n'),
         {{"A", std::string(70, 'n')}}},
        {"DatWDirectoryToTheEndAndItsLastEntryGrown",
         "x.dat",
         dat_to_the_end(
             fixtures::build_moor_stars({{"A", fixtures::bytes_of("abc")}}, "MH-W V1.0", false, false)),
         {"R", "A", "new"},
         "1\t128\t70\tA\n",
         std::string(70, 'n'),
         {{"A", std::string(70, 'n')}}},
        // An entry recorded inside a directory that stands after the header keeps its bytes when the
        // directory is written anew over them.
        {"DatEntryInsideTheDirectory",
         "x.dat",
         in_dir,
         {"N", "A", "AAAAAAAAAAAAAAA"},
         "1\t192\t3\tAAAAAAAAAAAAAAA\n2\t195\t3\tB\n",
         "",
         {{"B", std::string(3, '\0')}}},
        // ... and one whose directory ends with the entry named ****: renamed, it no longer ends the reading.
        {"DatClosingEntryRenamed",
         "x.dat",
         dat_to_the_end(fixtures::build_moor3({{"A", Bytes(70, 'a')}})),
         {"N", "#2", "ZZZ"},
         "1\t192\t70\tA\n2\t262\t0\tZZZ\n"},
        // Two entries that share their bytes: the one replaced by as many new bytes leaves them to the other.
        {"DatSharedBytesReplacedBySameSize",
         "x.dat",
         shared,
         {"R", "A", "new"},
         "1\t195\t3\tA\n2\t192\t3\tB\n",
         "new",
         {{"A", "new"}, {"B", "abc"}}},
    };
}

TEST(EditCommands, EditsOfOddLayoutsListWhatTheyChanged) {
    for (const OddLayout& c : odd_layouts()) {
        SCOPED_TRACE(c.label);
        fixtures::TempDir dir;
        ASSERT_TRUE(fixtures::write_file(dir / c.file, c.bytes));
        fixtures::write_text(dir / "new", c.input);
        std::vector<std::string> args = {c.file};
        args.insert(args.end(), c.edit.begin(), c.edit.end());
        const RunResult r = run(dir, args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const RunResult l = run(dir, {c.file, "L"});
        EXPECT_EQ(l.exit_code, 0) << l.err;
        EXPECT_EQ(l.out, c.listed);
        for (const auto& [entry, bytes] : c.printed)
            EXPECT_EQ(run(dir, {c.file, "P", entry}).out, bytes) << entry;
    }
}

} // namespace
