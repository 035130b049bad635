// The run sequence: banner, usage screen or archive, the command, the browser, the closing lines.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "archive/veskfs.h"
#include "console/console.h"
#include "console/plain.h"
#include "main/command_table.h"
#include "main/main.h"
#include "main/plain_commands.h"

std::array<std::array<char, kArgSize>, kArgRows> arguments{};
std::int16_t arguments_count = 0;

void UpStr(char* vstup) {
    // Every entry of a listing passes through here, so eight bytes are done at a time: a byte below 0x80
    // that lies between 'a' and 'z' loses its 0x20 bit; bytes from 0x80 on stay as they are.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const std::size_t len = std::strlen(vstup);
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, vstup + i, 8);
        const std::uint64_t low7 = v & (0x7F * kOnes);
        const std::uint64_t from_a = low7 + (0x80 - 'a') * kOnes;     // high bit: byte >= 'a'
        const std::uint64_t past_z = low7 + (0x80 - 'z' - 1) * kOnes; // high bit: byte > 'z'
        const std::uint64_t lower = (from_a ^ past_z) & ~v & (0x80 * kOnes);
        v ^= lower >> 2;
        std::memcpy(vstup + i, &v, 8);
    }
    for (; i < len; ++i) {
        if (vstup[i] >= 'a' && vstup[i] <= 'z') vstup[i] = static_cast<char>(vstup[i] - 'a' + 'A');
    }
}

namespace {

// Fills the argument table; a word or a command line that does not fit is refused, never cut.
void copy_arguments(int argc, char** argv) {
    if (argc > kArgRows) {
        con::printf("Too many parameters: at most %d are served.\n", kArgRows - 1);
        con::exit(201);
    }
    for (int k = 0; k < argc; ++k) {
        const std::size_t len = std::strlen(argv[k]);
        // Row 0 is the program's own path, which nothing reads; keep what fits of it.
        if (len >= static_cast<std::size_t>(kArgSize) && k > 0) {
            con::printf("Parameter too long (at most %d characters): ", kArgSize - 1);
            // The word's first 20 bytes, not cutting a character of the user's in two.
            std::size_t shown = 20;
            while (shown > 0 && (static_cast<unsigned char>(argv[k][shown]) & 0xC0) == 0x80) --shown;
            con::write_text(std::string_view(argv[k], shown));
            con::write("...\n");
            con::exit(201);
        }
        const std::size_t n = len < kArgSize - 1 ? len : kArgSize - 1;
        std::memcpy(arguments[k].data(), argv[k], n);
        arguments[k][n] = '\0';
    }
    arguments_count = static_cast<std::int16_t>(argc);
}

// Open's reason leaves the cursor behind its padding, at the end of the message line; the verdict goes on
// a line of its own instead of being broken across the row's end.
void start_own_line() {
    if (con::wherex() == 1) return;
    // A reason that ended with a line end left only its padding on the row: reuse that row.
    con::write(con::row_text(con::wherey()).empty() ? "\r" : "\n");
}

// Keys from a terminal, the screen into a pipe or a file (`tovrak a.wad | less`): the browser would wait
// for keys that nobody can see the answer to, while a pager fights it for the keyboard. End at once, saying
// so in the output and on the terminal, where the user looks.
[[noreturn]] void refuse_unseen_browser(const char* archive) {
    con::printf("No browser: standard output is not a terminal. List with L, or GL FILE.\n");
    con::plain::error_line(
        "%s: standard output is not a terminal, so the browser cannot run; list the entries"
        " with 'tovrak ARCHIVE L' or 'tovrak ARCHIVE GL FILE'",
        archive);
    con::exit(1);
}

bool does_not_exist(const char* path) {
    struct stat st {};
    return ::stat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool is_file(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// An archive that does not exist is often a slip in the words rather than a missing file: an option this
// program lacks, or another archiver's order (command first). Said once the design's lines are out.
[[noreturn]] void end_unopened(int argc, char** argv) {
    const char* first = argv[1];
    if (does_not_exist(first) && first[0] == '-' && first[1] != '\0')
        exit_noting(0, "unknown option '%s'%s (see 'tovrak --help')", first,
                    argc >= 3 ? "; the archive comes first, then the command" : "");
    if (does_not_exist(first) && argc >= 3 && is_file(argv[2]))
        exit_noting(0,
                    "%s: no such archive, but '%s' is a file: the archive comes first, then the command"
                    " (see 'tovrak --help')",
                    first, argv[2]);
    con::exit(0);
}

// Options of the commands for scripts may come first, as well as after the operands, where the commands
// look for them: moved there.
void move_leading_options(int argc, char** argv) {
    const auto takes = [](const char* w) {
        if (std::strcmp(w, "--tree") == 0 || std::strcmp(w, "--convert") == 0) return 1;
        return std::strcmp(w, "--format") == 0 ? 2 : 0;
    };
    int first = 1;
    while (first < argc && takes(argv[first]) != 0 && first + takes(argv[first]) <= argc)
        first += takes(argv[first]);
    if (first == 1 || first >= argc) return;
    std::rotate(argv + 1, argv + first, argv + argc);
}

} // namespace

void exit_noting(int code, const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    con::finish();
    con::plain::error_line("%s", text);
    std::exit(code);
}

int tovrak_main(int argc, char** argv) {
    // The commands for scripts and pipes are told apart before the screen starts: they print no banner.
    int code = 0;
    move_leading_options(argc, argv);
    if (argc >= 2 && plain_commands::gnu_option(argv[1], code)) return code;
    if (argc >= 3) {
        if (const Command* command = find_command(argv[2], CommandFamily::Plain))
            return run_plain(*command, argc, argv);
    }
    // C --json is C's report for scripts: no banner, the format in a JSON object, the L family's exit codes.
    if (argc == 4 && std::strcmp(argv[3], "--json") == 0 &&
        find_command(argv[2], CommandFamily::Screen) == find_command("C", CommandFamily::Screen))
        return plain_commands::run_check_json(argc, argv);

    con::init();
    con::printf("\n-TovRak by %s-\n", kCredit);
    if (argc <= 1) help();

    // Written whole, however long the path is: it is shown exactly as typed, in the user's own characters.
    con::write("Opening [");
    con::write_text(argv[1]);
    con::write("]\n");
    if (veskf.Open(argv[1]) == 0) {
        start_own_line();
        con::printf("Unknown file type !\n");
        end_unopened(argc, argv);
    }
    // A message of Open's (a directory cut to what fits) must not run into what the command prints next.
    start_own_line();
    copy_arguments(argc, argv);
    Parameters();

    con::printf(" %lu files\n", static_cast<unsigned long>(veskf.VeskfInfo.files_count));
    if (con::keys_without_screen()) refuse_unseen_browser(argv[1]);
    browse();
    con::printf("\nClosing vesk file\n");
    veskf.Close();
    con::printf("Everything went fine.\n");
    con::printf("[=TovRak by (%s)=]\n", kCredit);
    con::finish();
    return 1;
}
