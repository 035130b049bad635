// What a mount is to the system and how it ends: attributes, read-only, Ctrl-C, kill -9, a changed archive.
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/mount/mounted.h"

namespace mount_tests {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;

// Runs the mount binary on a built archive of three entries and checks from outside what the
// system, fusermount3 and the exit code show of the mount. Two tests let a Mounted object start
// the daemon in the background and undo it. Two others run it with "-f" through run_program, whose
// signal_when callback holds the signal back until the mount is there, so the exit code is that of
// the serving process. The archive's second THINGS exists to make a name clash, and expected
// numbers such as size 60 and three files come from it.
std::string small_wad(const fixtures::TempDir& d) {
    return d.write("small.wad", fixtures::build_pwad({{"THINGS", fixtures::filled(100, 1)},
                                                      {"LINEDEFS", fixtures::filled(60, 2)},
                                                      {"THINGS", fixtures::filled(10, 3)}}));
}

TEST(MountLife, FilesAreReadOnlyWithTheArchivesTimeOwnerAndStableInodes) {
    SKIP_WITHOUT_FUSE();
    fixtures::TempDir d;
    const std::string wad = small_wad(d);
    // Giving a file away needs root's rights, so the test fails here without them. The odd ids let
    // the checks below tell the archive's owner from that of the process serving the mount.
    ASSERT_EQ(::chown(wad.c_str(), 1234, 5678), 0);
    struct stat archive {};
    ASSERT_EQ(::stat(wad.c_str(), &archive), 0);
    ino_t first_ino = 0;
    // The Mounted object ends with each round, so the second round asks a new daemon and equal
    // inodes cannot come from a cache.
    for (int round = 0; round < 2; ++round) {
        const Mounted m(wad);
        ASSERT_TRUE(m.ok()) << m.result().err;
        struct stat st {};
        ASSERT_EQ(::stat((m / "LINEDEFS").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 60);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
        EXPECT_EQ(st.st_mtim.tv_sec, archive.st_mtim.tv_sec);
        EXPECT_EQ(st.st_mode & 0222, 0u);
        EXPECT_EQ(st.st_ino, 3u); // entry 2
        if (round == 0) first_ino = st.st_ino;
        EXPECT_EQ(st.st_ino, first_ino);
        // The duplicate gets X's made-up name.
        EXPECT_TRUE(fs::exists(m / "THINGS~3")) << "files: " << run("/bin/ls", {m.point()}).out;
        // The errno matters, not just the failure: mode bits alone would give EACCES, and would
        // not stop root at all.
        EXPECT_LT(::open((m / "LINEDEFS").c_str(), O_WRONLY), 0);
        EXPECT_EQ(errno, EROFS);
        EXPECT_LT(::mkdir((m / "new").c_str(), 0777), 0);
    }
}

// Ctrl-C or SIGTERM of a foreground run unmounts and ends it with 0.
TEST(MountLife, SignalOfAForegroundRunUnmounts) {
    SKIP_WITHOUT_FUSE();
    fixtures::TempDir d;
    const std::string wad = small_wad(d);
    const std::string point = d / "mnt";
    fs::create_directory(point);
    // Both rounds use the same directory, so the second can only mount if the first left it free.
    for (const int sig : {SIGINT, SIGTERM}) {
        fixtures::RunOptions o;
        o.timeout_seconds = 10;
        o.signal_when = [&](pid_t) { return is_mounted(point); };
        o.send_signal = sig;
        const fixtures::RunResult r = fixtures::run_program(TOVRAK_MOUNT_BINARY, {wad, point, "-f"}, o);
        EXPECT_EQ(r.exit_code, 0) << "signal " << sig << ": " << r.err;
        EXPECT_FALSE(r.timed_out);
        EXPECT_FALSE(is_mounted(point));
        // Clears up after a failed check, so that the next round and the temporary directory's
        // removal do not meet a live mount; -z detaches it even while in use.
        if (is_mounted(point)) run(kFusermount, {"-u", "-z", point});
    }
}

// A daemon killed leaves a mount point that fusermount3 -u clears; the archive is as it was.
TEST(MountLife, KilledDaemonLeavesAMountPointThatFusermountClears) {
    SKIP_WITHOUT_FUSE();
    fixtures::TempDir d;
    const std::string wad = small_wad(d);
    const Read before = read_file(wad);
    Mounted m(wad);
    ASSERT_TRUE(m.ok()) << m.result().err;
    // The command that mounted has already returned, so the one process still naming this
    // temporary path is the daemon.
    const std::vector<pid_t> daemon = processes_naming(m.point());
    ASSERT_EQ(daemon.size(), 1u);
    // SIGKILL cannot be caught, so the daemon gets no chance to unmount.
    ASSERT_EQ(::kill(daemon[0], SIGKILL), 0);
    ASSERT_TRUE(wait_for([&] { return processes_naming(m.point()).empty(); }));
    struct stat st {};
    // The mount is still in the kernel's table but nobody answers for it, so even a stat fails.
    // Its errno must be read before another call can replace it.
    EXPECT_NE(::stat((m / "THINGS").c_str(), &st), 0);
    EXPECT_TRUE(errno == ENOTCONN || errno == ECONNABORTED) << std::strerror(errno);
    EXPECT_EQ(run(kFusermount, {"-u", m.point()}).exit_code, 0);
    EXPECT_FALSE(is_mounted(m.point()));
    EXPECT_EQ(read_file(wad).bytes, before.bytes);
}

// The archive changed under the mount is told in the log; the mount keeps what it read.
TEST(MountLife, ChangedArchiveIsToldAndTheOldDirectoryKept) {
    SKIP_WITHOUT_FUSE();
    fixtures::TempDir d;
    const std::string wad = small_wad(d);
    const std::string point = d / "mnt";
    fs::create_directory(point);
    std::size_t files_after = 0;
    fixtures::RunOptions o;
    o.timeout_seconds = 10;
    o.send_signal = SIGTERM;
    // The callback does the test's work while the mount is live: it grows the archive, counts the
    // files, then reads one. The signal follows only when it returns true, so everything is seen
    // before the unmount.
    o.signal_when = [&](pid_t) {
        if (!is_mounted(point)) return false;
        // The unnamed stream is closed at the end of this statement, so the added bytes are in the
        // file before the mount is looked at.
        std::ofstream(wad, std::ios::app) << "more";
        files_after = static_cast<std::size_t>(std::distance(fs::directory_iterator(point), {}));
        return read_file(point + "/THINGS").error == 0;
    };
    const fixtures::RunResult r = fixtures::run_program(TOVRAK_MOUNT_BINARY, {wad, point, "-f"}, o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("has changed"), std::string::npos) << r.err;
    EXPECT_EQ(files_after, 3u);
    if (is_mounted(point)) run(kFusermount, {"-u", "-z", point});
}

TEST(MountLife, MistakesAreRefusedWithTheirReason) {
    SKIP_WITHOUT_FUSE();
    fixtures::TempDir d;
    const std::string wad = small_wad(d);
    // Serves twice below: as an archive of no known format, and as a mount point that is not a
    // directory.
    const std::string text = d.write("notes.txt", Bytes(100, 'a'));
    fs::create_directory(d / "mnt");
    // In these cases, code 2 stands for a wrong command line and 1 for a file or directory that
    // cannot be used; `said` need only be part of the error output.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* said;
    };
    for (const Case& c : {
             Case{{wad}, 2, "an archive and a mount point are needed"},
             Case{{wad, d / "mnt", "-o", "rw"}, 2, "read-only"},
             Case{{wad, d / "mnt", "-x"}, 2, "unknown option '-x'"},
             Case{{text, d / "mnt"}, 1, "notes.txt: not a known archive format"},
             Case{{wad, d / "none"}, 1, "none: No such file or directory"},
             Case{{wad, text}, 1, "notes.txt: Not a directory"},
         }) {
        const fixtures::RunResult r = run(TOVRAK_MOUNT_BINARY, c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_FALSE(is_mounted(d / "mnt"));
    }
}

} // namespace
} // namespace mount_tests
