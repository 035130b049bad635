// Hostile archives of every format, mounted one after another: each mounts or is refused with a reason,
// every file of a mount reads to its end or fails, and nothing crashes, hangs or stays behind.
#include <filesystem>

#include "tests/fixtures/formats.h"
#include "tests/mount/mounted.h"

namespace mount_tests {
namespace {

using fixtures::Bytes;
using fixtures::Entry;
using fixtures::FormatRow;

// The entry lists of the fuzz seeds: plain, nested names, names that climb out, a large file, none.
std::vector<std::vector<Entry>> entry_sets(std::size_t width) {
    const auto cut = [width](std::string s) {
        return width != 0 && s.size() > width ? s.substr(0, width) : s;
    };
    return {
        {{cut("A.TXT"), fixtures::filled(10, 1, 31)}, {cut("B.DAT"), fixtures::filled(20, 2, 31)}},
        {{cut("DATA\\X.TEX"), fixtures::filled(5, 4, 31)},
         {cut("gfx/title scr.pcx"), fixtures::filled(7, 5, 31)}},
        {{cut("..\\UP"), fixtures::filled(3, 6, 31)},
         {cut("\\ROOT"), fixtures::filled(3, 7, 31)},
         {cut("C:DRV"), fixtures::filled(3, 8, 31)},
         {cut("D\\..\\..\\X"), fixtures::filled(3, 9, 31)}},
        {{cut("BIG.BIN"), fixtures::filled(45000, 10, 31)}, {cut("ONE"), fixtures::filled(1, 11, 31)}},
        {},
    };
}

// The archive as built, cut short at two places, and with bytes of its header and directory changed.
std::vector<Bytes> variants(const Bytes& a) {
    std::vector<Bytes> out{a};
    if (a.size() > 16) {
        out.emplace_back(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(a.size() / 2));
        out.emplace_back(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(a.size() - 5));
    }
    Bytes flipped = a;
    for (std::size_t at = 4; at < flipped.size(); at += 1 + flipped.size() / 7) flipped[at] ^= 0xA5;
    Bytes huge = a;
    for (std::size_t at = 4; at + 4 <= huge.size() && at < 64; at += 12)
        fixtures::set_le32(huge, at, 0xFFFFFFF0u);
    out.push_back(flipped);
    out.push_back(huge);
    return out;
}

class MountHostile : public testing::TestWithParam<FormatRow> {};

TEST_P(MountHostile, MountsOrIsRefusedAndLeavesNothingBehind) {
    SKIP_WITHOUT_FUSE();
    const FormatRow& row = GetParam();
    int mounted = 0, refused = 0;
    for (const std::vector<Entry>& set : entry_sets(row.name_width)) {
        const fixtures::Sample s = row.build(set);
        for (const Bytes& v : variants(s.bytes)) {
            fixtures::TempDir d;
            const std::string archive = d.write(row.file_name, v);
            if (row.data_name[0] != '\0') d.write(row.data_name, s.data);
            Mounted m(archive);
            const fixtures::RunResult& r = m.result();
            ASSERT_FALSE(r.timed_out);
            ASSERT_EQ(r.signal, 0) << r.err;
            if (r.exit_code != 0) {
                EXPECT_EQ(r.exit_code, 1);
                EXPECT_EQ(r.err.rfind("tovrak-mount: ", 0), 0u) << r.err;
                ++refused;
                continue;
            }
            ASSERT_TRUE(m.ok());
            ++mounted;
            // Every file read to its end or to its failure, with a limit.
            const fixtures::RunResult walk = run(
                "/bin/sh",
                {"-c", "find \"$1\" -type f -exec cat {} + >/dev/null 2>&1; exit 0", "sh", m.point()}, 20);
            EXPECT_FALSE(walk.timed_out);
            EXPECT_TRUE(m.unmount()) << "the mount or its process stayed";
        }
    }
    EXPECT_GT(mounted, 0) << refused << " refused";
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, MountHostile, testing::ValuesIn(fixtures::format_rows()),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace mount_tests
