// Packed entries through the real binary: E, P, X and the browser's Enter give them unpacked, L gives the
// size they unpack to, and an entry whose packed data are damaged fails alone, named, with no file left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using fixtures::Bytes;

fixtures::RunResult run(const fixtures::TempDir& dir, const std::vector<std::string>& args,
                        const std::string& keys = "") {
    fixtures::RunResult r = fixtures::run_program(TOVRAK_BINARY, args, {.cwd = dir.path(), .input = keys});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    return r;
}

std::string text(const Bytes& b) { return {b.begin(), b.end()}; }

// Runs of zeros and of one byte, repeats from behind and plain bytes: every kind of code.
Bytes texture() {
    Bytes b(700, 0);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(i % 100 < 30 ? 0 : i % 100 < 50 ? 7 : i % 13);
    return b;
}

class PackedEntries : public ::testing::Test {
protected:
    void SetUp() override {
        const Bytes ok = fixtures::build_dk_pak(
            {{"textures/wall.wal", texture()}, {"maps/e1.bsp", fixtures::filled(90, 3, 5)}});
        ASSERT_TRUE(fixtures::write_file(dir / "dk.pak", ok));
        // The first entry's first code made a copy from before its first byte.
        Bytes bad = ok;
        bad[12] = 200;
        ASSERT_TRUE(fixtures::write_file(dir / "bad.pak", bad));
    }
    fixtures::TempDir dir;
};

TEST_F(PackedEntries, ComeOutUnpackedEveryWay) {
    const fixtures::RunResult l = run(dir, {"dk.pak", "L"});
    EXPECT_EQ(l.exit_code, 0);
    ASSERT_EQ(l.lines().size(), 2u);
    EXPECT_EQ(l.lines()[0].substr(l.lines()[0].find('\t', 2)), "\t700\ttextures/wall.wal");

    EXPECT_EQ(run(dir, {"dk.pak", "P", "textures/wall.wal"}).out, text(texture()));
    EXPECT_EQ(run(dir, {"dk.pak", "P", "#2"}).out, text(fixtures::filled(90, 3, 5)));

    EXPECT_EQ(run(dir, {"dk.pak", "E", "*"}).exit_code, 1);
    EXPECT_EQ(fixtures::read_text(dir / "TEXTURES/WALL.WAL"), text(texture()));
    EXPECT_EQ(fixtures::read_text(dir / "MAPS/E1.BSP"), text(fixtures::filled(90, 3, 5)));

    EXPECT_EQ(run(dir, {"dk.pak", "X", "x"}).exit_code, 0);
    EXPECT_EQ(fixtures::read_text(dir / "x/textures/wall.wal"), text(texture()));

    // The browser's Enter on the first entry: its whole stored name, unpacked.
    const fixtures::RunResult b = run(dir, {"dk.pak"}, "\r");
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_EQ(fixtures::read_text(dir / "textures/wall.wal"), text(texture()));
}

TEST_F(PackedEntries, ADamagedOneFailsAloneAndIsNamed) {
    const fixtures::RunResult e = run(dir, {"bad.pak", "E", "*"});
    EXPECT_EQ(e.exit_code, 1);
    EXPECT_NE(e.out.find("Error unpacking [TEXTURES\\WALL.WAL]: its packed data are damaged."),
              std::string::npos)
        << e.out;
    EXPECT_NE(e.out.find("1 files extracted."), std::string::npos) << e.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "TEXTURES/WALL.WAL"));
    EXPECT_EQ(fixtures::read_text(dir / "MAPS/E1.BSP"), text(fixtures::filled(90, 3, 5)));

    const fixtures::RunResult p = run(dir, {"bad.pak", "P", "#1"});
    EXPECT_EQ(p.exit_code, 1);
    EXPECT_EQ(p.err, "tovrak: bad.pak: cannot unpack entry #1: its packed data are damaged\n");

    const fixtures::RunResult x = run(dir, {"bad.pak", "X", "x"});
    EXPECT_EQ(x.exit_code, 1);
    EXPECT_EQ(x.err,
              "tovrak: bad.pak: cannot unpack entry #1 (textures/wall.wal): its packed data are damaged\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x/textures/wall.wal"));
    EXPECT_EQ(fixtures::read_text(dir / "x/maps/e1.bsp"), text(fixtures::filled(90, 3, 5)));
}

} // namespace
