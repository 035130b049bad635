// Faults around the program, through the binary: a read-only destination, a list file that is a directory,
// standard output closed or a reader that goes away, and headers that claim four thousand million entries.
// Each ends with a clear message or quietly, never with a crash, a hang or a file claimed that is not whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

const std::string kBinary = TOVRAK_BINARY;

std::vector<Entry> lumps(int count) {
    std::vector<Entry> e;
    for (int i = 0; i < count; ++i) {
        Bytes d;
        for (int k = 0; k <= i % 7; ++k) d.push_back(static_cast<std::uint8_t>(i + k));
        e.push_back({"L" + std::to_string(i), d});
    }
    return e;
}

// The names GL writes for `lumps(count)`, one a line.
std::string list_of(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += "L" + std::to_string(i) + "\n";
    return s;
}

// Runs a shell line with the binary as $0 and the archive directory as the working directory.
RunResult shell(const std::string& line, const std::string& cwd) {
    RunOptions opt;
    opt.cwd = cwd;
    return run_program("/bin/sh", {"-c", line, kBinary}, opt);
}

TEST(ReadOnlyDestination, EveryEntryIsRefusedWithAMessageAndNothingIsClaimed) {
    TempDir tmp;
    ASSERT_TRUE(write_file(tmp / "x.wad", build_pwad(lumps(5))));
    fs::create_directories(tmp / "ro");
    ASSERT_TRUE(write_file(tmp / "ro/L1", bytes_of("old")));
    // Permissions do not stop root: the destination is made read-only by a bind mount in a mount namespace
    // of its own, which goes with the process. Without root, plain permissions do.
    std::string setup;
    if (::geteuid() == 0) {
        setup = "unshare -m sh -c 'mount --make-rprivate / && mount --bind ro ro && mount -o remount,bind,ro "
                "ro && "
                "echo MOUNTED && cd ro && \"$0\" ../x.wad E \"*\"; echo \"rc=$?\"' \"$0\"";
    } else {
        // A file that may be written is overwritten in place even where the directory takes no new one.
        fs::permissions(tmp / "ro/L1", fs::perms::owner_read);
        fs::permissions(tmp / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        setup = "echo MOUNTED && cd ro && \"$0\" ../x.wad E \"*\"; echo \"rc=$?\"";
    }
    const RunResult r = shell(setup, tmp.path());
    if (r.out.find("MOUNTED") == std::string::npos) GTEST_SKIP() << "no read-only mount possible here";
    EXPECT_NE(r.out.find("rc=1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0 files extracted."), std::string::npos) << r.out;
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(r.out.find("Error creating [L" + std::to_string(i) + "]."), std::string::npos)
            << "entry " << i;
    fs::permissions(tmp / "ro", fs::perms::owner_all);
    EXPECT_EQ(read_text(tmp / "ro/L1"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "ro"), fs::directory_iterator()), 1);
}

TEST(ReadOnlyDestination, AWritableFileInItIsOverwrittenInPlace) {
    // Such a file used to be refused with "Error creating" and kept its old bytes.
    TempDir tmp;
    const std::vector<Entry> entries = lumps(3);
    ASSERT_TRUE(write_file(tmp / "x.wad", build_pwad(entries)));
    fs::create_directories(tmp / "ro");
    ASSERT_TRUE(write_file(tmp / "ro/L0", bytes_of("old bytes, longer than the new")));
    ASSERT_TRUE(write_file(tmp / "ro/L1", bytes_of("kept")));
    fs::permissions(tmp / "ro/L0", fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                       ~fs::perms::others_exec); // 0666: anyone may write it
    fs::permissions(tmp / "ro/L1", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Root writes anywhere: the run drops to nobody, for whom the directory (root's, 0755) takes no file.
    RunOptions opt;
    opt.cwd = (tmp / "ro");
    opt.as_nobody = ::geteuid() == 0;
    if (!opt.as_nobody) fs::permissions(tmp / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    struct stat before {};
    ASSERT_EQ(::stat((tmp / "ro/L0").c_str(), &before), 0);
    const RunResult r = run_program(kBinary, {"../x.wad", "E", "*"}, opt);
    fs::permissions(tmp / "ro", fs::perms::owner_all);
    if (r.exit_code == 126 || (r.exit_code == 127 && r.out.empty()))
        GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Extracted [L0]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error creating [L1]."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error creating [L2]."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 files extracted."), std::string::npos) << r.out;
    EXPECT_EQ(read_bytes(tmp / "ro/L0"), entries[0].data);
    struct stat after {};
    ASSERT_EQ(::stat((tmp / "ro/L0").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // the same file, written in place
    EXPECT_EQ(read_text(tmp / "ro/L1"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "ro"), fs::directory_iterator()), 2);
}

TEST(ListFiles, ADirectoryAsTheListIsRefusedForReadingAndForWriting) {
    TempDir tmp;
    ASSERT_TRUE(write_file(tmp / "x.wad", build_pwad(lumps(3))));
    fs::create_directories(tmp / "names");
    RunOptions opt;
    opt.cwd = tmp.path();
    const RunResult ef = run_program(kBinary, {"x.wad", "EF", "names"}, opt);
    EXPECT_EQ(ef.exit_code, 0);
    EXPECT_NE(ef.out.find("Could not find list of files"), std::string::npos) << ef.out;
    const RunResult gl = run_program(kBinary, {"x.wad", "GL", "names"}, opt);
    EXPECT_EQ(gl.exit_code, 205);
    EXPECT_NE(gl.out.find("Error creating outfile [names]"), std::string::npos) << gl.out;
    EXPECT_TRUE(fs::is_directory(tmp / "names"));
    EXPECT_TRUE(fs::is_empty(tmp / "names"));
}

TEST(ClosedOutput, ListingAndExtractingWorkWithStandardOutputClosed) {
    TempDir tmp;
    const int count = 300; // enough progress marks to fill several rows
    ASSERT_TRUE(write_file(tmp / "x.wad", build_pwad(lumps(count))));
    fs::create_directories(tmp / "out");
    // A closed descriptor 1 must not be taken by the list file or an output file and filled with the screen.
    const RunResult gl = shell("\"$0\" x.wad GL l.txt >&-; echo \"rc=$?\"", tmp.path());
    EXPECT_NE(gl.out.find("rc=0"), std::string::npos) << gl.out;
    EXPECT_EQ(read_text(tmp / "l.txt"), list_of(count));
    const RunResult all = shell("\"$0\" x.wad GL l2.txt >&- 2>&- <&-; echo \"rc=$?\"", tmp.path());
    EXPECT_NE(all.out.find("rc=0"), std::string::npos) << all.out;
    EXPECT_EQ(read_text(tmp / "l2.txt"), list_of(count));
    const RunResult ed = shell("\"$0\" x.wad ED out \"*\" >&- <&-; echo \"rc=$?\"", tmp.path());
    EXPECT_NE(ed.out.find("rc=1"), std::string::npos) << ed.out;
    const std::vector<Entry> want = lumps(count);
    for (const Entry& e : want)
        EXPECT_EQ(read_text(tmp / ("out/" + e.name)), std::string(e.data.begin(), e.data.end()));
}

TEST(ClosedOutput, AReaderThatGoesAwayEndsTheProgramQuietlyWithItsWorkDone) {
    TempDir tmp;
    const int count = 3000;
    ASSERT_TRUE(write_file(tmp / "x.wad", build_pwad(lumps(count))));
    fs::create_directories(tmp / "out");
    // head leaves after ten bytes; true leaves before the program has written anything.
    for (const char* reader : {"head -c 10 >/dev/null", "true"}) {
        SCOPED_TRACE(reader);
        fs::remove(tmp / "l.txt");
        fs::remove_all(tmp / "out");
        fs::create_directories(tmp / "out");
        const RunResult gl =
            shell(std::string("{ \"$0\" x.wad GL l.txt; echo $? >gl.rc; } | ") + reader, tmp.path());
        EXPECT_EQ(read_text(tmp / "gl.rc"), "0\n") << "killed by the broken pipe?";
        EXPECT_EQ(read_text(tmp / "l.txt"), list_of(count));
        const RunResult e = shell(
            std::string("{ cd out && \"$0\" ../x.wad E \"*\"; echo $? >../e.rc; } | ") + reader, tmp.path());
        EXPECT_EQ(read_text(tmp / "e.rc"), "1\n");
        const std::vector<Entry> want = lumps(count);
        int whole = 0;
        for (const Entry& x : want)
            whole += read_text(tmp / ("out/" + x.name)) == std::string(x.data.begin(), x.data.end());
        EXPECT_EQ(whole, count);
    }
}

TEST(FullDisk, EntriesThatDoNotFitAreRemovedAndNotCounted) {
    TempDir tmp;
    std::vector<Entry> big;
    for (int i = 0; i < 6; ++i)
        big.push_back({"L" + std::to_string(i), Bytes(10000, static_cast<std::uint8_t>('a' + i))});
    ASSERT_TRUE(write_file(tmp / "x.wad", build_pwad(big)));
    fs::create_directories(tmp / "full");
    if (::geteuid() != 0) GTEST_SKIP() << "a small file system needs a mount";
    // A file system of 32 KiB in a mount namespace of its own: room for two of the six entries. The files
    // are listed from inside, before the mount goes.
    const RunResult r = shell("unshare -m sh -c 'mount --make-rprivate / && mount -t tmpfs -o size=32k tmpfs "
                              "full && echo MOUNTED && "
                              "cd full && \"$0\" ../x.wad E \"*\"; echo \"rc=$?\"; for f in *; do echo "
                              "\"file $f $(wc -c <\"$f\")\"; done' "
                              "\"$0\"",
                              tmp.path());
    if (r.out.find("MOUNTED") == std::string::npos) GTEST_SKIP() << "no mount possible here";
    EXPECT_NE(r.out.find("rc=1"), std::string::npos) << r.out;
    int files = 0;
    for (const std::string& line : r.lines()) {
        if (line.rfind("file ", 0) != 0) continue;
        ++files;
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), "10000") << "a partial file was left: " << line;
    }
    EXPECT_GE(files, 1);
    EXPECT_LT(files, 6);
    EXPECT_NE(r.out.find(std::to_string(files) + " files extracted."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error writing [L"), std::string::npos) << r.out;
}

TEST(HostileCounts, ListingAHeaderThatClaimsFourThousandMillionEntriesEnds) {
    TempDir tmp;
    // Fixed-length directories: the count field says 0xFFFFFFFF (LBX: a 16-bit count of 0xFFFF).
    Bytes wad = build_pwad(lumps(4));
    set_le32(wad, 4, 0xFFFFFFFFu);
    Bytes lbx = build_lbx(lumps(4));
    set_le16(lbx, lbx.size() - 6, 0xFFFF);
    // A VOL table that claims four thousand million words in an archive of 64 bytes.
    Bytes vol;
    put_le32(vol, 0xFFFFFFF0u);
    while (vol.size() < 64) put_le32(vol, 0);
    ASSERT_TRUE(write_file(tmp / "x.wad", wad));
    ASSERT_TRUE(write_file(tmp / "x.lbx", lbx));
    ASSERT_TRUE(write_file(tmp / "x.vol", vol));
    RunOptions opt;
    opt.cwd = tmp.path();
    opt.timeout_seconds = 120;
    for (const char* name : {"x.wad", "x.lbx", "x.vol"}) {
        SCOPED_TRACE(name);
        fs::remove(tmp / "l.txt");
        const RunResult r = run_program(kBinary, {name, "GL", "l.txt"}, opt);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        if (r.exit_code == 0) {
            // Only entries that fit in the archive can be listed.
            const std::string list = read_text(tmp / "l.txt");
            EXPECT_LE(static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n')),
                      fs::file_size(tmp / name));
        } else {
            EXPECT_NE(r.out.find("Unknown file type !"), std::string::npos) << r.out;
        }
    }
}

} // namespace
