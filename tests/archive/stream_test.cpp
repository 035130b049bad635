// The archive stream: glances at absolute positions give the file's bytes, wherever they fall against
// the buffers, and leave the sequential reading where it was.
#include "archive/stream.h"

#include <gtest/gtest.h>

#include "tests/fixtures/files.h"
#include "tests/fixtures/process.h"

namespace {

TEST(ArchiveStream, GlancesGiveTheFilesBytesAndLeaveTheSequentialReadAlone) {
    fixtures::TempDir dir;
    fixtures::Bytes file(300'000);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 37 + (i >> 8));
    const std::string path = dir.write("a.bin", file);
    ArchiveStream s;
    ASSERT_TRUE(s.open(path.c_str()));
    ASSERT_TRUE(s.seek(1000));
    std::uint8_t seq[16];
    ASSERT_TRUE(s.read_exact(seq, sizeof seq));

    // In order (as LGP reads its data records), backwards, across a block's end, at and past the end.
    struct Glance {
        std::uint64_t at;
        std::size_t n;
    };
    std::vector<Glance> glances;
    for (std::uint64_t at = 200'000; at < 230'000; at += 27) glances.push_back({at, 4});
    for (std::uint64_t at = 120'000; at > 100'000; at -= 999) glances.push_back({at, 24});
    glances.push_back({500, 8});               // inside the sequential buffer
    glances.push_back({file.size() - 3, 4});   // runs past the end: 3 bytes
    glances.push_back({file.size(), 4});       // at the end: none
    glances.push_back({file.size() + 100, 4}); // beyond: none
    glances.push_back({150'000, 5000});        // larger than a glance block
    for (const Glance& g : glances) {
        SCOPED_TRACE(g.at);
        std::vector<std::uint8_t> got(g.n, 0xEE);
        const std::size_t n = s.read_at(g.at, got.data(), g.n);
        const std::size_t want = g.at >= file.size() ? 0 : std::min<std::size_t>(g.n, file.size() - g.at);
        ASSERT_EQ(n, want);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(n),
                               file.begin() + static_cast<long>(g.at)));
    }
    EXPECT_EQ(s.tell(), 1016u);
    ASSERT_TRUE(s.read_exact(seq, sizeof seq));
    EXPECT_TRUE(std::equal(seq, seq + sizeof seq, file.begin() + 1016));

    // Another file opened on the same stream is never served from the first one's glance.
    fixtures::Bytes other(300'000, 0x5A);
    const std::string path2 = dir.write("b.bin", other);
    ASSERT_TRUE(s.open(path2.c_str()));
    std::uint8_t four[4];
    ASSERT_EQ(s.read_at(200'000, four, 4), 4u);
    EXPECT_EQ(four[0], 0x5A);
}

} // namespace
