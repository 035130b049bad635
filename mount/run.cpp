// tovrak-mount ARCHIVE MOUNTPOINT [-o OPTIONS] [-f]: the archive's directory is read whole before the mount
// is made and before the program leaves the foreground, so the mount is ready when the command returns.
#include "mount/run.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/path_split.h"
#include "mount/fs.h"

namespace mount {

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

constexpr const char* kUsageText =
    "Usage: tovrak-mount ARCHIVE MOUNTPOINT [-o OPTIONS] [-f]\n"
    "  or:  tovrak-mount --help | --version\n"
    "Shows every entry of ARCHIVE as a read-only file below MOUNTPOINT, under the path that\n"
    "'tovrak ARCHIVE X DIR' gives it, until 'fusermount3 -u MOUNTPOINT'.\n"
    "\n"
    "  -f          stay in the foreground, the log on standard error; Ctrl-C unmounts\n"
    "  -o OPTIONS  mount options, separated by commas: allow_other, and the others of\n"
    "              fuse(8); convert adds each picture's, sound's and music's\n"
    "              converted file (PNG, WAV, MIDI) beside it; tree shows a Doom WAD's\n"
    "              paths as 'X DIR --tree' gives them: a folder per map and per\n"
    "              namespace, no file for a marker that holds no bytes\n"
    "\n"
    "Exit status: 0 mounted (with -f: unmounted again), 1 failed, 2 usage error.\n";

struct Words {
    const char* archive = nullptr;
    const char* mountpoint = nullptr;
    std::string options; // passed on to libfuse
    bool foreground = false;
    bool convert = false;
    bool tree = false;
};

// One line on standard error, before the mount is made.
__attribute__((format(printf, 1, 2))) void say(const char* fmt, ...) {
    std::array<char, 2048> text{};
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "tovrak-mount: %s\n", text.data());
}

// Takes a comma-separated list of -o: the options of this program's own are checked, the rest go on.
bool take_options(std::string_view list, Words& w) {
    std::string& out = w.options;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view o = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        if (o.empty() || o == "ro") continue;
        if (o == "convert") {
            w.convert = true;
            continue;
        }
        if (o == "tree") {
            w.tree = true;
            continue;
        }
        if (o == "rw") {
            say("-o rw: the mount is read-only");
            return false;
        }
        out += ',';
        out += o;
    }
    return true;
}

// --help and --version: their text on standard output, and true.
bool told_about(std::string_view a, int& code) {
    if (a == "--help" || a == "-h") {
        std::fputs(kUsageText, stdout);
    } else if (a == "--version") {
        std::printf("tovrak-mount %s\nCopyright (c) the Tovrak team; MIT License, with no warranty.\n",
                    TOVRAK_MOUNT_VERSION);
    } else {
        return false;
    }
    code = std::fflush(stdout) == 0 ? kOk : kFailed;
    return true;
}

// Takes word k (and the next, for "-o LIST"); -1 when taken, else the exit code.
int take_word(int argc, char** argv, int& k, Words& w) {
    const std::string_view a = argv[k];
    if (a == "-f") {
        w.foreground = true;
    } else if (a == "-o" || (a.starts_with("-o") && a.size() > 2)) {
        if (a == "-o" && ++k == argc) {
            say("-o needs a list of options (see tovrak-mount --help)");
            return kUsage;
        }
        if (!take_options(a == "-o" ? std::string_view(argv[k]) : a.substr(2), w)) return kUsage;
    } else if (a.starts_with("-") && a.size() > 1) {
        say("unknown option '%s' (see tovrak-mount --help)", argv[k]);
        return kUsage;
    } else if (w.archive == nullptr) {
        w.archive = argv[k];
    } else if (w.mountpoint == nullptr) {
        w.mountpoint = argv[k];
    } else {
        say("one archive and one mount point, not '%s' besides (see tovrak-mount --help)", argv[k]);
        return kUsage;
    }
    return -1;
}

// -1 when the words are taken, else the exit code.
int read_words(int argc, char** argv, Words& w) {
    int code = -1;
    for (int k = 1; k < argc; ++k)
        if (told_about(argv[k], code) || (code = take_word(argc, argv, k, w)) >= 0) return code;
    if (w.mountpoint == nullptr || w.archive[0] == '\0' || w.mountpoint[0] == '\0') {
        say("an archive and a mount point are needed (see tovrak-mount --help)");
        return kUsage;
    }
    return -1;
}

// The archive's folder, opened before anything is mounted (the mount may cover it), and its name there:
// the archive is looked at through them for changes.
bool open_folder(Mounted& m, const char* archive) {
    const std::string_view path = archive;
    const std::string folder(paths::folder_of(path));
    m.base = paths::last_level(path);
    m.folder_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return m.folder_fd >= 0;
}

// A mount option's value as libfuse reads it: commas and backslashes escaped.
std::string escaped(std::string_view s) {
    std::string out;
    for (const char c : s) {
        if (c == ',' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

__attribute__((format(printf, 2, 0))) void fuse_said(fuse_log_level, const char* fmt, va_list ap) {
    std::array<char, 1024> text{};
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    std::string_view t = text.data();
    while (!t.empty() && t.back() == '\n') t.remove_suffix(1);
    if (t.starts_with("fuse: ")) t.remove_prefix(6);
    log_line("%.*s", static_cast<int>(t.size()), t.data());
}

// Mounts and serves until unmounted (or, in the foreground, until SIGINT, SIGTERM or SIGHUP).
int serve(Mounted& m, const Words& w) {
    std::string options = "-oro,default_permissions,subtype=tovrak,fsname=" + escaped(w.archive) + w.options;
    fuse_args fa = FUSE_ARGS_INIT(0, nullptr);
    if (fuse_opt_add_arg(&fa, "tovrak-mount") != 0 || fuse_opt_add_arg(&fa, options.c_str()) != 0)
        return kFailed;
    fuse* f = fuse_new(&fa, &operations(), sizeof(fuse_operations), &m);
    fuse_opt_free_args(&fa);
    if (f == nullptr) return kFailed; // libfuse said why
    // The handlers stand before the mount does: a signal from then on unmounts, never leaves it behind.
    fuse_session* se = fuse_get_session(f);
    if (fuse_set_signal_handlers(se) != 0 || fuse_mount(f, w.mountpoint) != 0) {
        fuse_remove_signal_handlers(se);
        fuse_destroy(f);
        return kFailed;
    }
    if (fuse_daemonize(w.foreground ? 1 : 0) != 0) {
        fuse_remove_signal_handlers(se);
        fuse_unmount(f);
        fuse_destroy(f);
        return kFailed;
    }
    if (!w.foreground) log_to_syslog();
    const int r = fuse_loop_mt(f, 0);
    fuse_remove_signal_handlers(se);
    fuse_unmount(f);
    fuse_destroy(f);
    return r >= 0 ? kOk : kFailed; // a signal that ends the loop is a way to unmount
}

} // namespace

int run(int argc, char** argv) {
    Words w;
    if (const int code = read_words(argc, argv, w); code >= 0) return code;
    fuse_set_log_func(fuse_said);
    struct stat st {};
    if (::stat(w.mountpoint, &st) != 0) {
        say("%s: %s", w.mountpoint, std::strerror(errno));
        return kFailed;
    }
    if (!S_ISDIR(st.st_mode)) {
        say("%s: %s", w.mountpoint, std::strerror(ENOTDIR));
        return kFailed;
    }
    Archive archive;
    std::string why;
    if (!archive.open(w.archive, why, w.tree)) {
        say("%s: %s", w.archive, why.c_str());
        return kFailed;
    }
    if (!archive.warning().empty()) say("%s: %s", w.archive, archive.warning().c_str());
    Mounted m(archive);
    m.shown = w.archive;
    if (!open_folder(m, w.archive)) {
        say("%s: %s", w.archive, std::strerror(errno));
        return kFailed;
    }
    std::vector<FileSpec> files = archive.files();
    if (w.convert) {
        m.convert = true;
        m.conversions.find(archive, m.reader, files);
    }
    m.table.build(files, static_cast<std::uint32_t>(archive.plan().entries.size()));
    const int code = serve(m, w);
    ::close(m.folder_fd);
    return code;
}

} // namespace mount
