// Extraction of one entry: the bytes of every format, the output names, confinement, progress, and what a
// failure leaves behind.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "archive/veskfs.h"
#include "console/console.h"
#include "console/terminal.h"
#include "output/extract.h"
#include "output/temp_file.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/formats.h"
#include "tests/fixtures/listed.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/variable_formats.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::Entry;
using fixtures::read_bytes;
using fixtures::tree;

// The screen's rows one after another, so that a message longer than a row reads as one text.
std::string screen_text() {
    std::string s;
    for (int y = 1; y <= con::kRows; ++y) {
        std::string row = con::row_text(y);
        row.resize(con::kCols, ' ');
        s += row;
    }
    return s;
}

// A scratch directory with an "out" directory that the test works in as the current directory.
class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        out_ = root_ + "/out";
        ASSERT_EQ(::mkdir(out_.c_str(), 0755), 0);
        here_.emplace(out_);
        con::reset();
    }
    void TearDown() override {
        v_.reset();
        here_.reset();
    }

    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string p = root_ + "/" + name;
        EXPECT_TRUE(fixtures::write_file(p, bytes)) << p;
        return p;
    }

    // Opens a PWAD that holds `payload` as its one lump; FileRec can then describe any name over it. The
    // payload is at least 40 bytes, so that the archive is long enough to be recognised.
    void open_payload(const Bytes& payload) {
        ASSERT_GE(payload.size(), 40u);
        const std::string p = write("PAYLOAD.WAD", fixtures::build_pwad({{"P", payload}}));
        ASSERT_EQ(v_->Open(p.c_str()), 1);
        v_->ReadRec(0);
        ASSERT_EQ(v_->FileRec.offset, 12u);
    }

    void describe(const std::string& name, std::uint32_t offset, std::uint32_t size) {
        ASSERT_LT(name.size(), v_->FileRec.name.size());
        v_->FileRec.name.fill('\0');
        std::copy(name.begin(), name.end(), v_->FileRec.name.begin());
        v_->FileRec.offset = offset;
        v_->FileRec.size = size;
    }

    std::unique_ptr<CVeskFiles> v_ = std::make_unique<CVeskFiles>();
    fixtures::TempDir dir_;
    const std::string root_ = dir_.path();
    std::string out_;
    std::optional<fixtures::InDirectory> here_;
};

// ---- Every format, byte for byte ----

// The names stored for a format whose names have a kind of their own (paths with '/' or '\\', lower case);
// every other format that stores names gets kShortNames, a format that numbers its entries none.
const std::vector<std::string> kShortNames = {"ONE", "TWO.BIN", "THREE", "FOUR", "FIVE", "SIX", "SEVEN"};
const std::map<int, std::vector<std::string>> kOwnNames = {
    {CVeskFiles::veskftype_lgp, {"ahib.rsd", "akff.tex", "a3.p", "b", "c.d", "e.f", "g.h"}},
    {CVeskFiles::veskftype_pak, {"maps/e1m1.bsp", "sound/a/x.wav", "progs/p.mdl", "q", "r", "s.t", "u/v"}},
    {CVeskFiles::veskftype_pwad, {"MAP01", "VILE\\1", "VILE\\2", "E1M1", "D", "E", "F"}},
    {CVeskFiles::veskftype_wtn, {"DATA\\A.WAV", "B.WAV", "LEVEL\\C.DAT", "D", "E", "F", "G"}},
    {CVeskFiles::veskftype_dune2, {"ATRE.VOC", "HARK.VOC", "X", "Y", "Z", "W", "V"}},
    {CVeskFiles::veskftype_moor3, {"data\\a.tga", "b.wav", "c", "d", "e", "f", "g"}},
    {CVeskFiles::veskftype_swine, {"MAPS\\A.MAP", "B", "C", "D", "E", "F", "G"}},
};

std::vector<std::string> names_for(const fixtures::FormatRow& row) {
    if (row.name_width == 0) return {};
    const auto own = kOwnNames.find(row.type);
    return own != kOwnNames.end() ? own->second : kShortNames;
}

// The file beside an archive under a name of another case than the row's: it is found whatever the case.
std::string other_case(std::string name) {
    for (char& c : name)
        c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c)
                                                                          : std::toupper(c));
    return name;
}

TEST_F(ExtractTest, WritesExactlyTheBytesOfEveryEntryInEveryFormat) {
    const std::vector<std::size_t> sizes = {1, 19999, 20000, 0, 20001, 45000, 70001};
    for (const fixtures::FormatRow& row : fixtures::format_rows()) {
        SCOPED_TRACE(row.label);
        const std::vector<std::string> names = names_for(row);
        std::vector<Entry> entries;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            if (sizes[i] == 0 && !row.empty_entries) continue;
            entries.push_back({names.empty() ? "STORED" + std::to_string(i) : names[i],
                               fixtures::noise(sizes[i], 7 + static_cast<unsigned>(i))});
        }
        const fixtures::Sample b = row.build(entries);
        const std::string dir = std::string("fmt") + std::to_string(row.type);
        const std::string archive = write(row.file_name, b.bytes);
        if (*row.data_name != '\0') write(other_case(row.data_name), b.data);
        v_ = std::make_unique<CVeskFiles>();
        ASSERT_EQ(v_->Open(archive.c_str()), 1);
        ASSERT_EQ(v_->VeskfInfo.type, row.type);
        ASSERT_GE(v_->VeskfInfo.files_count, entries.size());
        for (std::size_t n = 0; n < entries.size(); ++n) {
            v_->ReadRec(static_cast<long>(n));
            ASSERT_EQ(v_->FileRec.set, 1) << "entry " << n;
            std::string name = v_->FileRec.name.data();
            if (!names.empty()) {
                ASSERT_EQ(name, entries[n].name);
            }
            ASSERT_TRUE(v_->Extract(dir.c_str())) << name << ": " << fixtures::last_message();
            std::string shown = name;
            for (char& ch : shown)
                if (ch == '/') ch = '\\';
            EXPECT_EQ(fixtures::last_message(), "Extracted [" + dir + "\\" + shown + "]");
            for (char& ch : name)
                if (ch == '\\') ch = '/';
            EXPECT_EQ(read_bytes(dir + "/" + name), entries[n].data) << name;
        }
        // The index of a RollCage archive is still the archive stream: reading goes on.
        v_->ReadRec(1);
        EXPECT_EQ(v_->FileRec.size, entries[1].data.size());
    }
}

TEST_F(ExtractTest, ReadsAnArchiveChangedInPlaceAfresh) {
    // Small entries are served from the bytes read for the entry before, without a look at the file for
    // every entry; an archive rewritten in place a while later must still be read anew.
    const std::string path =
        write("ONE.WAD", fixtures::build_pwad({{"A", Bytes(40, 'a')}, {"B", Bytes(40, 'b')}}));
    ASSERT_EQ(v_->Open(path.c_str()), 1);
    v_->ReadRec(0);
    ASSERT_TRUE(v_->Extract());
    const Bytes changed = fixtures::build_pwad({{"A", Bytes(40, 'p')}, {"B", Bytes(40, 'q')}});
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.write(reinterpret_cast<const char*>(changed.data()), static_cast<std::streamsize>(changed.size()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    v_->ReadRec(1);
    ASSERT_TRUE(v_->Extract());
    EXPECT_EQ(read_bytes("B"), Bytes(40, 'q'));
}

TEST_F(ExtractTest, UndoesTheWtnScramblingInFullChunksAndTheLastPart) {
    Bytes plain(20003, 0x41);
    plain[0] = 0x00, plain[1] = 0x88, plain[2] = 0xFF;             // a full chunk
    plain[20000] = 0x00, plain[20001] = 0x88, plain[20002] = 0xFF; // the last part
    const std::string p = write("S.WTN", fixtures::build_wtn({{"S.BIN", plain, 0, 0}}));
    ASSERT_EQ(v_->Open(p.c_str()), 1);
    v_->ReadRec(0);
    const Bytes raw = read_bytes(p);
    ASSERT_EQ(raw[fixtures::kWtnDataStart], 0x88); // stored scrambled
    ASSERT_TRUE(v_->Extract());
    EXPECT_EQ(read_bytes("S.BIN"), plain);
}

// ---- Progress ----

TEST(ExtractProgress, RunsFromZeroAndNeverReachesAHundred) {
    using extraction::progress_percent;
    auto distinct = [](std::uint32_t buffc) {
        std::vector<unsigned> v;
        for (std::uint32_t k = 0; k < buffc; ++k) {
            const unsigned p = progress_percent(k, buffc);
            if (v.empty() || v.back() != p) v.push_back(p);
        }
        return v;
    };
    EXPECT_EQ(distinct(1), (std::vector<unsigned>{0}));
    EXPECT_EQ(distinct(2), (std::vector<unsigned>{0, 50})); // 45000 bytes
    EXPECT_EQ(distinct(3), (std::vector<unsigned>{0, 33, 66}));
    // 700 000 000 bytes: 35 000 chunks, every value from 0 to 99 once, in order.
    std::vector<unsigned> all(100);
    for (unsigned i = 0; i < 100; ++i) all[i] = i;
    EXPECT_EQ(distinct(35000), all);
    // The largest entry, 4 GiB - 1 bytes.
    const std::uint32_t most = 0xFFFFFFFFu / extraction::kChunk;
    EXPECT_EQ(distinct(most), all);
    EXPECT_EQ(progress_percent(most - 1, most), 99u);
}

TEST_F(ExtractTest, ShowsThePercentagesAtColumnTwelveOfTheCursorRow) {
    // Without messages the percentages still land at column 12 of the row the cursor is on.
    const Bytes data = fixtures::noise(45000, 3);
    open_payload(data);
    v_->MsgMode = CVeskFiles::NOMESSAGES;
    const std::string at12(11, ' ');
    struct Case {
        std::uint32_t size;
        std::string row;
    } cases[] = {{45000, at12 + " 50%"}, {20000, at12 + "  0%"}, {19999, ""}, {0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        con::reset();
        con::gotoxy(1, 10);
        describe("P" + std::to_string(c.size), 12, c.size);
        ASSERT_TRUE(v_->Extract());
        EXPECT_EQ(con::row_text(10), c.row);
        EXPECT_EQ(read_bytes("P" + std::to_string(c.size)), Bytes(data.begin(), data.begin() + c.size));
    }
    // 700 000 000 bytes past the archive's end: a hole of that size, so the whole run of 35 000 chunks is
    // shown without writing it; the last percentage is 99.
    con::reset();
    con::gotoxy(1, 10);
    describe("HUGE", 0x7FFFFFF0u, 700000000u);
    EXPECT_FALSE(v_->Extract()); // damaged: written at its stored length, not claimed whole
    EXPECT_EQ(con::row_text(10), at12 + " 99%");
    struct stat st {};
    ASSERT_EQ(::stat("HUGE", &st), 0);
    EXPECT_EQ(st.st_size, 700000000);
    ASSERT_EQ(::unlink("HUGE"), 0);
}

// ---- Output names ----

TEST_F(ExtractTest, NamesTheFileAfterTheEntryBelowTheDestination) {
    const Bytes data = fixtures::noise(300, 1);
    open_payload(data);
    const std::string abs = root_ + "/abs";
    struct Case {
        const char* directory;
        std::string stored;
        std::string host;    // relative to the working directory, or absolute
        std::string message; // the name as the messages show it
    } cases[] = {
        {nullptr, "PLAIN.BIN", "PLAIN.BIN", "PLAIN.BIN"},
        {nullptr, "GFX/TITLE SCR.PCX", "GFX/TITLE_SCR.PCX", "GFX\\TITLE_SCR.PCX"},
        {"My Out", "X", "My_Out/X", "My_Out\\X"},
        {"C:\\OUT", "DATA\\X.TEX", "C:/OUT/DATA/X.TEX", "C:\\OUT\\DATA\\X.TEX"},
        {"OUT2\\", "Y", "OUT2/Y", "OUT2\\\\Y"},
        {nullptr, "CAF\x82\\\xE1.TXT", "CAF\xC3\xA9/\xC3\x9F.TXT", "CAF\x82\\\xE1.TXT"},
        {abs.c_str(), "A\\B.BIN", abs + "/A/B.BIN", abs + "/A/B.BIN"}, // a destination typed as /tmp/...
        // A destination typed in UTF-8 keeps its bytes; the stored name's CP437 becomes UTF-8.
        {"d\xC3\xA9st", "\x82\\\x82.BIN", "d\xC3\xA9st/\xC3\xA9/\xC3\xA9.BIN", "d\xC3\xA9st\\\x82\\\x82.BIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        describe(c.stored, 12, 300);
        ASSERT_TRUE(v_->Extract(c.directory)) << fixtures::last_message();
        EXPECT_EQ(read_bytes(c.host), data);
        std::string msg = c.message;
        for (char& ch : msg)
            if (ch == '/') ch = '\\';
        EXPECT_EQ(fixtures::last_message(), "Extracted [" + msg + "]");
    }
    struct stat st {};
    ASSERT_EQ(::stat("C:", &st), 0); // a directory named C: below the working directory
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(ExtractTest, RefusesStoredNamesThatWouldLeaveTheDestination) {
    open_payload(fixtures::noise(100, 1));
    const std::string mark = "TVKESC" + std::to_string(::getpid());
    // clang-format off
    const std::string hostile[] = {
        "..\\" + mark,          "..\\..\\" + mark,      "\\" + mark,         "/" + mark,
        "/tmp/" + mark,         "C:" + mark,            "C:\\" + mark,       "DATA\\..\\..\\" + mark,
        "DATA/../../" + mark,   "A\\.\\..\\..\\" + mark, "..",                mark + "\\..",
        "DATA\\..\\" + mark,
    };
    // clang-format on
    const std::set<std::string> before = tree(root_);
    for (const char* directory : {static_cast<const char*>(nullptr), "DEST", "DEST\\SUB"}) {
        for (const std::string& name : hostile) {
            SCOPED_TRACE(name + " in " + (directory ? directory : "(none)"));
            describe(name, 12, 10);
            con::reset();
            EXPECT_FALSE(v_->Extract(directory));
            std::string shown = (directory ? std::string(directory) + "\\" : std::string()) + name;
            for (char& ch : shown)
                if (ch == '/') ch = '\\';
            EXPECT_EQ(fixtures::last_message(), "Error creating [" + shown + "].");
        }
    }
    EXPECT_EQ(tree(root_), before);
    std::error_code ec;
    EXPECT_FALSE(fs::exists("/" + mark, ec));
    EXPECT_FALSE(fs::exists("/tmp/" + mark, ec));
    // The archive stream was not touched: the directory reads on.
    v_->ReadRec(0);
    EXPECT_STREQ(v_->FileRec.name.data(), "P");
}

TEST_F(ExtractTest, RefusesAnOutputNameTooLongForItsBufferOrTheHost) {
    open_payload(fixtures::noise(100, 1));
    const std::set<std::string> before = tree(root_);
    const std::string dir(200, 'D');
    describe(std::string(100, 'N'), 12, 10);
    con::reset();
    EXPECT_FALSE(v_->Extract(dir.c_str()));
    EXPECT_NE(screen_text().find("Error creating [" + dir + "\\" + std::string(100, 'N') + "]."),
              std::string::npos);
    // A level of 200 CP437 letters is 400 bytes in UTF-8, beyond what a host name may hold.
    describe(std::string(200, '\x82'), 12, 10);
    con::reset();
    EXPECT_FALSE(v_->Extract());
    EXPECT_NE(screen_text().find("Error creating [" + std::string(200, '\x82') + "]."), std::string::npos);
    EXPECT_EQ(tree(root_), before);
}

// ---- What the output file was before ----

TEST_F(ExtractTest, ReplacesAnExistingFileByACompleteNewOneWithItsPermissions) {
    const Bytes data = fixtures::noise(45000, 5);
    open_payload(data);
    ASSERT_TRUE(fixtures::write_file("OLD.BIN", Bytes(100000, 0x55)));
    ASSERT_EQ(::chmod("OLD.BIN", 0640), 0);
    describe("OLD.BIN", 12, 45000);
    ASSERT_TRUE(v_->Extract());
    EXPECT_EQ(read_bytes("OLD.BIN"), data);
    struct stat st {};
    ASSERT_EQ(::stat("OLD.BIN", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(tree(out_), (std::set<std::string>{"OLD.BIN"})); // no temporary file left beside it
}

TEST_F(ExtractTest, NeverReplacesTheArchiveItIsReading) {
    // An entry named like its own archive, extracted beside it, used to take the archive's place.
    const Bytes data = fixtures::noise(100, 7);
    open_payload(data);
    const Bytes archive = read_bytes(root_ + "/PAYLOAD.WAD");
    // Another name of the archive's own file is refused too; a link to it is only a name, replaced.
    ASSERT_EQ(::link("../PAYLOAD.WAD", "HARD.WAD"), 0);
    ASSERT_EQ(::symlink("../PAYLOAD.WAD", "LINK.WAD"), 0);
    for (const std::string name : {"..\\PAYLOAD.WAD", "HARD.WAD"}) {
        SCOPED_TRACE(name);
        describe(name, 12, 100);
        EXPECT_FALSE(v_->Extract());
        EXPECT_EQ(read_bytes(root_ + "/PAYLOAD.WAD"), archive);
    }
    describe("LINK.WAD", 12, 100);
    EXPECT_TRUE(v_->Extract());
    EXPECT_FALSE(fs::is_symlink("LINK.WAD"));
    EXPECT_EQ(read_bytes("LINK.WAD"), data);
    EXPECT_EQ(read_bytes(root_ + "/PAYLOAD.WAD"), archive);
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    describe("PAYLOAD.WAD", 12, 100);
    EXPECT_FALSE(v_->Extract());
    EXPECT_EQ(fixtures::last_message(), "Error creating [PAYLOAD.WAD].");
    EXPECT_EQ(read_bytes(root_ + "/PAYLOAD.WAD"), archive);
    v_->ReadRec(0);
    EXPECT_EQ(v_->FileRec.set, 1); // still open and readable
}

TEST_F(ExtractTest, ReplacesALinkAtTheOutputNameAndWritesIntoSpecialFiles) {
    // A link at the output name used to be written through: its target, wherever it was, got the bytes.
    const Bytes data = fixtures::noise(30000, 6);
    open_payload(data);
    ASSERT_TRUE(fixtures::write_file(root_ + "/target.bin", Bytes(5, 1)));
    struct Case {
        const char* name;
        std::string points_to;
    } links[] = {
        {"LINK.BIN", root_ + "/target.bin"}, // absolute
        {"REL.BIN", "../target.bin"},        // relative, out of the destination
        {"NULL.BIN", "/dev/null"},           // a device
        {"DANGLING.BIN", "../made-through-the-link"},
    };
    for (const Case& c : links) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::symlink(c.points_to.c_str(), c.name), 0);
        describe(c.name, 12, 30000);
        ASSERT_TRUE(v_->Extract()) << fixtures::last_message();
        EXPECT_FALSE(fs::is_symlink(c.name));
        EXPECT_EQ(read_bytes(c.name), data);
    }
    EXPECT_EQ(read_bytes(root_ + "/target.bin"), Bytes(5, 1));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(fs::exists(root_ + "/made-through-the-link"));
    // A pipe nobody reads is refused at once instead of waiting; it stays as it was.
    ASSERT_EQ(::mkfifo("PIPE.BIN", 0600), 0);
    describe("PIPE.BIN", 12, 30000);
    EXPECT_FALSE(v_->Extract());
    EXPECT_EQ(fixtures::last_message(), "Error creating [PIPE.BIN].");
    EXPECT_TRUE(fs::is_fifo("PIPE.BIN"));
    // A directory of that name cannot be written.
    ASSERT_EQ(::mkdir("DIR.BIN", 0755), 0);
    describe("DIR.BIN", 12, 30000);
    EXPECT_FALSE(v_->Extract());
    EXPECT_EQ(fixtures::last_message(), "Error creating [DIR.BIN].");
    EXPECT_TRUE(fs::is_directory("DIR.BIN"));
    EXPECT_EQ(tree(out_), (std::set<std::string>{"DANGLING.BIN", "DIR.BIN", "LINK.BIN", "NULL.BIN",
                                                 "PIPE.BIN", "REL.BIN"}));
}

TEST_F(ExtractTest, FollowsNoLinkForAStoredLevelButTheDestinationsLinksAsTyped) {
    // A link planted for a stored level used to be followed wherever it led.
    const Bytes data = fixtures::noise(500, 8);
    open_payload(data);
    for (const char* d : {"/elsewhere", "/real", "/real2", "/out/A", "/out/DEST"})
        ASSERT_EQ(::mkdir((root_ + d).c_str(), 0755), 0);
    ASSERT_EQ(::symlink("../elsewhere", "DATA"), 0);
    ASSERT_EQ(::symlink("../../elsewhere", "A/LNK"), 0);
    ASSERT_EQ(::symlink("../../elsewhere", "DEST/DATA"), 0);
    ASSERT_EQ(::symlink("../real", "LINKED"), 0);
    ASSERT_EQ(::symlink(root_.c_str(), "VIA"), 0);
    ASSERT_EQ(::symlink("../elsewhere", "game"), 0);
    struct Case {
        const char* directory;
        const char* stored;
        std::string lands;   // where the bytes go, relative to the working directory; empty: refused
        std::string message; // the last message
        std::uint16_t typed_len = 0;
    } cases[] = {
        {nullptr, "DATA\\X.TXT", "", "Error creating [DATA\\X.TXT]. [DATA] is a symbolic link."},
        {nullptr, "A\\LNK\\Y.TXT", "", "Error creating [A\\LNK\\Y.TXT]. [A\\LNK] is a symbolic link."},
        {nullptr, "DATA\\SUB\\Z.TXT", "", "Error creating [DATA\\SUB\\Z.TXT]. [DATA] is a symbolic link."},
        {"DEST", "DATA\\X.TXT", "", "Error creating [DEST\\DATA\\X.TXT]. [DEST\\DATA] is a symbolic link."},
        {"LINKED", "SUB\\X.TXT", "../real/SUB/X.TXT", "Extracted [LINKED\\SUB\\X.TXT]"},
        {"LINKED", "W.TXT", "../real/W.TXT", "Extracted [LINKED\\W.TXT]"},
        {"VIA/real2", "V.TXT", "../real2/V.TXT", "Extracted [VIA\\real2\\V.TXT]"},
        // The archive's base name in a default name is the user's text, but no destination: not followed.
        {nullptr, "game\\file1", "", "Error creating [game\\file1]. [game] is a symbolic link.", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        describe(c.stored, 12, 500);
        v_->FileRec.typed_len = c.typed_len;
        EXPECT_EQ(v_->Extract(c.directory), !c.lands.empty());
        EXPECT_EQ(fixtures::last_message(), c.message);
        if (!c.lands.empty()) {
            EXPECT_EQ(read_bytes(c.lands), data);
        }
    }
    EXPECT_TRUE(fs::is_empty(root_ + "/elsewhere"));
}

// Output files made both ways: nameless, and through a named temporary as on a file system without
// nameless files.
class OutputModes : public ExtractTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ExtractTest::SetUp();
        extraction::use_named_temporaries_for_test(GetParam());
    }
    void TearDown() override {
        extraction::use_named_temporaries_for_test(false);
        ExtractTest::TearDown();
    }
};

TEST_P(OutputModes, NewAndReplacedFilesAppearWholeAndLeaveNoTemporaryFile) {
    const Bytes data = fixtures::noise(45000, 4);
    open_payload(data);
    // New.
    describe("NEW.BIN", 12, 45000);
    ASSERT_TRUE(v_->Extract()) << fixtures::last_message();
    EXPECT_EQ(read_bytes("NEW.BIN"), data);
    // Replaced, keeping the permissions; a second name of the old file keeps the old bytes.
    ASSERT_TRUE(fixtures::write_file("OLD.BIN", Bytes(7, 0x55)));
    ASSERT_EQ(::chmod("OLD.BIN", 0604), 0);
    ASSERT_EQ(::link("OLD.BIN", "OTHER.BIN"), 0);
    describe("OLD.BIN", 12, 45000);
    ASSERT_TRUE(v_->Extract()) << fixtures::last_message();
    EXPECT_EQ(read_bytes("OLD.BIN"), data);
    EXPECT_EQ(read_bytes("OTHER.BIN"), Bytes(7, 0x55));
    struct stat st {};
    ASSERT_EQ(::stat("OLD.BIN", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(st.st_nlink, 1u);
    // A temporary file that a killed run left is removed by the next run that writes the same file. Nameless
    // files leave one only when killed between naming and renaming, so with the old file still there.
    std::set<std::string> left = {"LEFT.BIN"};
    if (GetParam()) left.insert("NEWLEFT.BIN");
    for (const std::string& name : left) {
        SCOPED_TRACE(name);
        if (name == "LEFT.BIN") {
            ASSERT_TRUE(fixtures::write_file(name, Bytes(9, 2)));
        }
        ASSERT_TRUE(fixtures::write_file("." + name + ".tovrak-tmp", Bytes(3, 1)));
        describe(name, 12, 45000);
        ASSERT_TRUE(v_->Extract());
        EXPECT_EQ(read_bytes(name), data);
    }
    // A pipe with its reader, and a device: the bytes go into them, and they stay what they are.
    ASSERT_EQ(::mkfifo("PIPE.BIN", 0600), 0);
    const int reader = ::open("PIPE.BIN", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    describe("PIPE.BIN", 12, 30000); // fits the pipe's buffer
    ASSERT_TRUE(v_->Extract()) << fixtures::last_message();
    Bytes piped(40000);
    const ssize_t got = ::read(reader, piped.data(), piped.size());
    ::close(reader);
    ASSERT_EQ(got, 30000);
    piped.resize(30000);
    EXPECT_EQ(piped, Bytes(data.begin(), data.begin() + 30000));
    const bool have_device = ::mknod("NULL.DEV", S_IFCHR | 0666, makedev(1, 3)) == 0; // as /dev/null
    if (have_device) {
        describe("NULL.DEV", 12, 45000);
        ASSERT_TRUE(v_->Extract()) << fixtures::last_message();
        EXPECT_TRUE(fs::is_character_file("NULL.DEV"));
        left.insert("NULL.DEV");
    }
    // A name too long to carry into the temporary's name.
    const std::string long_name(250, 'L');
    describe(long_name, 12, 100);
    ASSERT_TRUE(v_->Extract());
    EXPECT_EQ(read_bytes(long_name), Bytes(data.begin(), data.begin() + 100));
    left.insert({"NEW.BIN", "OLD.BIN", "OTHER.BIN", "PIPE.BIN", long_name});
    EXPECT_EQ(tree(out_), left);
}

TEST_P(OutputModes, AFailedCopyLeavesNothingAndKeepsTheOldFile) {
    // Reading the process's memory at address 0 fails with an I/O error, like a damaged disk.
    ASSERT_EQ(v_->Open("/proc/self/mem"), 0);
    ASSERT_TRUE(v_->veskf.is_open());
    v_->VeskfInfo.type = CVeskFiles::veskftype_pwad;
    ASSERT_TRUE(fixtures::write_file("KEEP.BIN", fixtures::bytes_of("what the user had")));
    for (const char* name : {"NEW.BIN", "KEEP.BIN"}) {
        SCOPED_TRACE(name);
        describe(name, 0, 50000);
        EXPECT_FALSE(v_->Extract());
    }
    EXPECT_EQ(read_bytes("KEEP.BIN"), fixtures::bytes_of("what the user had"));
    EXPECT_EQ(tree(out_), (std::set<std::string>{"KEEP.BIN"}));
}

TEST_P(OutputModes, ATerminatingSignalLeavesNoTemporaryFileAndEndsTheRunByThatSignal) {
    // A sparse archive: one entry of 1 GiB that costs nothing on disk until it is copied.
    const std::string wad = root_ + "/SPARSE.WAD";
    ASSERT_TRUE(fixtures::write_sparse_pwad(wad, 1u << 30));
    ASSERT_TRUE(fixtures::write_file("BIG", fixtures::bytes_of("the user's own")));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        con::term::install_signals();
        CVeskFiles child;
        if (child.Open(wad.c_str()) != 1) ::_exit(3);
        child.MsgMode = CVeskFiles::NOMESSAGES;
        child.ReadRec(0);
        child.Extract();
        ::_exit(4); // not reached: the signal ends the run
    }
    // Wait for the new file to be half written: under the temporary name, or nameless.
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    const std::string real_out = fs::canonical(out_).string();
    bool half = false;
    for (int i = 0; i < 20000 && !half; ++i) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fds, ec)) {
            struct stat st {};
            const std::string to = fs::read_symlink(e.path(), ec).string();
            if (!ec && to.rfind(real_out + "/", 0) == 0 && ::stat(e.path().c_str(), &st) == 0 &&
                st.st_size >= (8 << 20))
                half = true;
        }
        if (!half) ::usleep(1000);
    }
    EXPECT_TRUE(half);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(tree(out_), (std::set<std::string>{"BIG"}));
    EXPECT_EQ(fixtures::read_text("BIG"), "the user's own");
}

INSTANTIATE_TEST_SUITE_P(Both, OutputModes, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& p) {
    return p.param ? "Named" : "Nameless";
});

TEST_F(ExtractTest, LeavesNothingBehindAndKeepsTheOldFileWhenTheArchiveCannotBeRead) {
    // Reading the process's memory at address 0 fails with an I/O error, like a damaged disk.
    ASSERT_EQ(v_->Open("/proc/self/mem"), 0);
    ASSERT_TRUE(v_->veskf.is_open());
    v_->VeskfInfo.type = CVeskFiles::veskftype_pwad;
    describe("NEW.BIN", 0, 50000);
    EXPECT_FALSE(v_->Extract());
    EXPECT_EQ(fixtures::last_message(), "Error reading [NEW.BIN]: Input/output error");
    EXPECT_FALSE(fs::exists("NEW.BIN"));

    ASSERT_TRUE(fixtures::write_file("KEEP.BIN", fixtures::bytes_of("what the user had")));
    describe("KEEP.BIN", 0, 50000);
    EXPECT_FALSE(v_->Extract());
    EXPECT_EQ(read_bytes("KEEP.BIN"), fixtures::bytes_of("what the user had"));
    EXPECT_EQ(tree(out_), (std::set<std::string>{"KEEP.BIN"}));
}

TEST_F(ExtractTest, FillsDataPastTheArchiveEndWithZerosAsAHole) {
    const Bytes data = fixtures::noise(1000, 2);
    open_payload(data);
    const std::uint32_t size = 8u << 20;
    describe("TAIL.BIN", 12, size); // the lump, the directory, then nothing
    EXPECT_FALSE(v_->Extract()) << "a damaged entry is not claimed whole";
    const std::size_t held = read_bytes(root_ + "/PAYLOAD.WAD").size() - 12;
    EXPECT_EQ(fixtures::last_message(), "Damaged [TAIL.BIN]: " + std::to_string(size - held) + " of " +
                                            std::to_string(size) + " bytes missing, written as zeros");
    const Bytes got = read_bytes("TAIL.BIN");
    ASSERT_EQ(got.size(), size);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    const Bytes archive = read_bytes(root_ + "/PAYLOAD.WAD");
    const std::size_t stored = archive.size() - 12;
    EXPECT_TRUE(
        std::all_of(got.begin() + static_cast<long>(stored), got.end(), [](auto b) { return b == 0; }));
    struct stat st {};
    ASSERT_EQ(::stat("TAIL.BIN", &st), 0);
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the zeros were written instead of left as a hole";

    // An entry that begins past the end is all zeros, and WTN's zeros are not scrambled ones.
    const std::string p = write("Z.WTN", fixtures::build_wtn({{"Z.BIN", Bytes(10, 0x11), 0, 0}}));
    v_ = std::make_unique<CVeskFiles>();
    ASSERT_EQ(v_->Open(p.c_str()), 1);
    describe("Z.BIN", 0x7FFFFFF0u, 45000);
    EXPECT_FALSE(v_->Extract());
    EXPECT_EQ(read_bytes("Z.BIN"), Bytes(45000, 0));
}

TEST_F(ExtractTest, KeepsAFaultRecordBesideEachRefusalWhileTheMessagesStayAsTheyWere) {
    open_payload(fixtures::noise(1000, 2));
    ASSERT_EQ(::mkdir("ADIR.BIN", 0755), 0);
    using Fault = CVeskFiles::s_Fault;
    struct Case {
        std::string name;
        std::uint32_t size;
        Fault::Kind kind;
        std::string message_starts;
    };
    const std::vector<Case> cases = {
        {"..\\OUT.BIN", 10, Fault::OutputRefused, "Error creating [..\\OUT.BIN]."},
        {"ADIR.BIN", 10, Fault::OutputRefused, "Error creating [ADIR.BIN]."},
        {"TAIL.BIN", 8u << 20, Fault::EntryDamaged, "Damaged [TAIL.BIN]: "},
        {"GOOD.BIN", 10, Fault::None, "Extracted [GOOD.BIN]"}, // and the fault before it is gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        describe(c.name, 12, c.size);
        con::reset();
        EXPECT_EQ(v_->Extract(), c.kind == Fault::None);
        EXPECT_EQ(v_->Fault.kind, c.kind);
        EXPECT_EQ(fixtures::last_message().rfind(c.message_starts, 0), 0u) << fixtures::last_message();
    }
}

TEST_F(ExtractTest, CopiesFromAPageAlignedPlaceAsExactlyAsFromAnyOther) {
    // The kernel copies from page-aligned places; the copy must not differ from the buffered one.
    const Bytes data = fixtures::noise(70001, 9);
    const std::string p =
        write("ALIGNED.WAD", fixtures::build_pwad({{"PAD", Bytes(4096 - 12, 0)}, {"P", data}}));
    ASSERT_EQ(v_->Open(p.c_str()), 1);
    v_->ReadRec(1);
    ASSERT_EQ(v_->FileRec.offset, 4096u);
    ASSERT_TRUE(v_->Extract());
    EXPECT_EQ(read_bytes("P"), data);
    // Past the end from there: the lump, the directory, then zeros.
    describe("LONG", 4096, 200000);
    EXPECT_FALSE(v_->Extract()); // damaged: written at its stored length, not claimed whole
    const Bytes got = read_bytes("LONG");
    ASSERT_EQ(got.size(), 200000u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + 70001 + 32, got.end(), [](auto b) { return b == 0; }));
}

TEST_F(ExtractTest, NeverServesOneArchivesBytesForAnother) {
    // Two archives of the same layout, opened one after the other: the small entries of the first are
    // still in the copy buffer when the second is read.
    const std::vector<Entry> a = {{"X", fixtures::noise(500, 1)}, {"Y", fixtures::noise(600, 2)}};
    const std::vector<Entry> b = {{"X", fixtures::noise(500, 3)}, {"Y", fixtures::noise(600, 4)}};
    const std::string pa = write("A.WAD", fixtures::build_pwad(a));
    const std::string pb = write("B.WAD", fixtures::build_pwad(b));
    for (const auto& [path, entries] : {std::pair{pa, a}, std::pair{pb, b}}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(v_->Open(path.c_str()), 1);
        for (long n = 0; n < 2; ++n) {
            v_->ReadRec(n);
            ASSERT_TRUE(v_->Extract());
            EXPECT_EQ(read_bytes(entries[static_cast<std::size_t>(n)].name),
                      entries[static_cast<std::size_t>(n)].data);
        }
    }
}

// ---- RollCage ----

TEST_F(ExtractTest, SkipsARollCageEntryWhoseDataFileCannotBeOpenedAndKeepsTheIndex) {
    const fixtures::RollArchive r = fixtures::build_roll({{"", fixtures::noise(100, 1)},
                                                          {"", fixtures::noise(7, 2)},
                                                          {"", fixtures::noise(8, 3)},
                                                          {"", fixtures::noise(9, 4)}});
    const std::string idx = write("RC.IDX", r.index);
    const std::string img = write("RC.img", r.data);
    ASSERT_EQ(v_->Open(idx.c_str()), 1);
    ASSERT_EQ(v_->VeskfInfo.type, CVeskFiles::veskftype_roll);
    ASSERT_EQ(::unlink(img.c_str()), 0);
    v_->ReadRec(0);
    EXPECT_FALSE(v_->Extract());
    // The message used to name only the data file, not the entry that was wanted from it.
    std::string shown = con::row_text(24);
    shown.resize(con::kCols, ' ');
    shown += con::row_text(25);
    EXPECT_EQ(shown, "Error opening data file [" + img + "] for [rc\\file1]: No such file or directory");
    EXPECT_EQ(tree(out_), (std::set<std::string>{"rc"})); // the entry's directory is made first
    v_->ReadRec(1);
    EXPECT_EQ(v_->FileRec.set, 1);
    EXPECT_EQ(v_->FileRec.size, 7u);
}

TEST_F(ExtractTest, DoesNothingWithoutAnOpenArchive) {
    describe("X", 0, 10);
    EXPECT_FALSE(v_->Extract());
    EXPECT_EQ(fixtures::last_message(), "");
    EXPECT_TRUE(tree(out_).empty());
}

} // namespace
