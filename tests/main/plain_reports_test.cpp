// L and P word their reports from the archive object's fault record: an entry that cannot be read is
// named with the reason the record gives, not with the message line's text.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "archive/veskfs.h"
#include "console/plain.h"
#include "main/plain_commands.h"
#include "tests/archive/archive_test.h"
#include "tests/fixtures/fixtures.h"

namespace {

class PlainReports : public archive_test::InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        // The directory lies far behind the head, where the stream has read nothing yet.
        std::vector<fixtures::Entry> entries = {{"BIG", fixtures::Bytes(std::size_t{200} << 10, 1)},
                                                {"B", fixtures::Bytes(10, 2)},
                                                {"C", fixtures::Bytes(10, 3)}};
        ASSERT_TRUE(fixtures::write_file("shrunk.wad", fixtures::build_pwad(entries)));
        con::plain::attach_for_test(&out, &err);
        v->MsgSink = CVeskFiles::DropMessage;
        ASSERT_EQ(v->Open("shrunk.wad"), 1);
        // Cut short on disk once opened: the entries are no longer there to be read.
        ASSERT_EQ(::truncate("shrunk.wad", 1000), 0);
    }
    void TearDown() override {
        con::plain::detach_for_test();
        InTempDir::TearDown();
    }

    std::string out, err;
};

TEST_F(PlainReports, ListingNamesTheFirstEntryThatCannotBeReadAndWhy) {
    EXPECT_EQ(plain_commands::list(*v, "shrunk.wad", {}), plain_commands::kFailed);
    EXPECT_EQ(out, "");
    EXPECT_EQ(
        err,
        "tovrak: shrunk.wad: entry #1 cannot be read: the archive ends inside it; 3 entries not listed\n");
}

TEST_F(PlainReports, PrintNamesTheEntryThatCannotBeReadAndWhy) {
    EXPECT_EQ(plain_commands::print(*v, "shrunk.wad", "#2", -1), plain_commands::kFailed);
    EXPECT_EQ(err, "tovrak: shrunk.wad: entry #2 cannot be read: the archive ends inside it\n");
}

} // namespace
