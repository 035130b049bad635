// The archive object's fault record: beside each message, what went wrong (a kind, the system's error
// number, the entry), while the message itself keeps its fixed text.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/veskfs.h"
#include "console/console.h"
#include "tests/archive/archive_test.h"
#include "tests/fixtures/fixtures.h"

namespace {

using Fault = CVeskFiles::s_Fault;

const std::vector<fixtures::Entry> kEntries = {
    {"FIRST.LMP", fixtures::Bytes(40, 1)},
    {"SECOND.LMP", fixtures::Bytes(40, 2)},
    {"THIRD.LMP", fixtures::Bytes(40, 3)},
    {"FOURTH.LMP", fixtures::Bytes(40, 4)},
};

class FaultRecord : public archive_test::InTempDir {};

TEST_F(FaultRecord, OpenKeepsWhyBesideItsMessage) {
    ASSERT_EQ(::mkdir("adir.wad", 0755), 0);
    ASSERT_TRUE(fixtures::write_file("short.wad", fixtures::Bytes(55, 0)));
    ASSERT_TRUE(fixtures::write_file("sound.wad", fixtures::build_pwad(kEntries)));
    // A directory that claims four entries where the file holds three.
    fixtures::Bytes cut = fixtures::build_pwad(kEntries);
    cut.resize(cut.size() - 5);
    ASSERT_TRUE(fixtures::write_file("cut.wad", cut));
    const std::string too_long(300, 'x');
    struct Case {
        std::string path;
        int opened;
        Fault::Kind kind;
        int error;
        std::uint32_t entry;
        std::string message; // the message line as it was
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"missing.wad", 0, Fault::CannotOpen, ENOENT, 0, "Open: could not open file",
         "No such file or directory"},
        {"adir.wad", 0, Fault::CannotOpen, EISDIR, 0, "Open: could not open file", "Is a directory"},
        {too_long, 0, Fault::PathTooLong, ENAMETOOLONG, 0, "Open: filename too long", "File name too long"},
        {"short.wad", 0, Fault::HeadUnreadable, 0, 0, "Error reading head !",
         "the archive is shorter than its head"},
        {"cut.wad", 1, Fault::DirectoryCut, 0, 4, "Open: directory holds 3 of 4 entries",
         "directory holds 3 of 4 entries"},
        {"sound.wad", 1, Fault::None, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 20));
        con::reset();
        // A fault of the archive opened before does not linger.
        v->Fault = {Fault::EntryUnreadable, EIO, 7};
        EXPECT_EQ(v->Open(c.path.c_str()), c.opened);
        EXPECT_EQ(v->Fault.kind, c.kind);
        EXPECT_EQ(v->Fault.error, c.error);
        EXPECT_EQ(v->Fault.entry, c.entry);
        EXPECT_STREQ(v->FaultReason(), c.reason.c_str());
        std::string shown;
        for (int row = 1; row <= con::kRows; ++row) {
            if (!con::row_text(row).empty()) shown = con::row_text(row);
        }
        EXPECT_EQ(shown, c.message);
    }
}

TEST_F(FaultRecord, ReadRecKeepsTheEntryThatCannotBeReadAndForgetsItOnTheNextRead) {
    // A WAD whose directory lies far behind its head, cut short on disk after it was opened: the
    // directory is no longer there to be read.
    std::vector<fixtures::Entry> entries = kEntries;
    entries[0].data = fixtures::Bytes(std::size_t{200} << 10, 1);
    const fixtures::Bytes wad = fixtures::build_pwad(entries);
    ASSERT_TRUE(fixtures::write_file("shrunk.wad", wad));
    ASSERT_EQ(v->Open("shrunk.wad"), 1) << con::row_text(25);
    ASSERT_EQ(v->Fault.kind, Fault::None);
    ASSERT_EQ(::truncate("shrunk.wad", 1000), 0);
    v->ReadRec(2);
    EXPECT_EQ(v->FileRec.set, 0);
    EXPECT_EQ(v->Fault.kind, Fault::EntryUnreadable);
    EXPECT_EQ(v->Fault.entry, 2u);
    EXPECT_EQ(v->Fault.error, 0) << "the file ended: the system gave no error";
    EXPECT_STREQ(v->FaultReason(), "the archive ends inside it");
    EXPECT_EQ(con::row_text(24), "ReadRec: Error reading"); // its line end scrolled it up

    // Whole again, the next request reads and leaves no fault behind.
    ASSERT_TRUE(fixtures::write_file("shrunk.wad", wad));
    v->ReadRec(1);
    EXPECT_EQ(v->FileRec.set, 1);
    EXPECT_EQ(v->Fault.kind, Fault::None);
}

} // namespace
