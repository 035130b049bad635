// The command interpreter: C, V, GL here; E, ED and EF in extract_commands.cpp.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/output_file.h"
#include "archive/veskfs.h"
#include "console/console.h"
#include "console/plain.h"
#include "main/commands.h"
#include "main/main.h"

std::array<std::array<char, kParamSize>, kParamRows> param{};
std::int16_t paramcount = 0;
std::uint32_t extracted_files = 0;
bool wildcards = false;

bool has_edge_star(const char* word) {
    const std::size_t len = std::strlen(word);
    return len > 0 && (word[0] == '*' || word[len - 1] == '*');
}

void register_patterns() {
    veskf.FilesToFind = paramcount;
    for (int k = 0; k < paramcount; ++k) veskf.FileToFind[k] = param[k].data();
}

namespace {

// The list file would replace the archive being listed (or the RollCage data file beside it): the user's
// archive would be emptied before a single entry was read.
bool is_open_archive(const char* path) {
    struct stat target {};
    return ::stat(path, &target) == 0 && veskf.IsArchiveFile(target);
}

[[noreturn]] void command_list() {
    con::printf("Writing list of files ");
    paramcount = 0;
    static_assert(kParamSize >= kArgSize + 2, "a pattern row holds \"*.\" and a whole word");
    for (int row = 4; row < arguments_count && paramcount < kParamRows; ++row) {
        char* p = param[paramcount].data();
        const int len = std::snprintf(p, kParamSize, "*.%s", arguments[row].data());
        if (len < 0 || len >= kParamSize) { // cannot happen: rows are sized for it
            con::printf("\nExtension too long: %.40s...\n", arguments[row].data());
            con::exit(205);
        }
        UpStr(p);
        ++paramcount;
    }
    if (paramcount == 0) {
        con::printf("   All\n");
    } else {
        con::printf("   with extensions: ");
        for (int k = 0; k < paramcount; ++k) con::printf("%s ", param[k].data());
        con::printf("\n");
    }
    const char* listname = arguments[3].data();
    // The list appears under its name only when it is whole; a device or a pipe is written into.
    extraction::OutputFile list;
    if (listname[0] == '\0' || is_open_archive(listname) || !list.open_path(listname, veskf)) {
        con::write("Error creating outfile [");
        con::write_text(listname);
        con::write("]\n");
        con::exit(205);
    }
    // Lines are gathered here and handed to the file a block at a time.
    static char listbuf[1 << 16];
    std::size_t used = 0;
    auto write_block = [&]() {
        const int err = con::write_fully(list.fd(), listbuf, used);
        if (err == 0) used = 0;
        return err;
    };
    register_patterns();
    con::printf("Files count: %lu\n", static_cast<unsigned long>(veskf.VeskfInfo.files_count));
    int write_error = 0;
    // After a failed write the walk still runs to its end, so the marks show the whole directory.
    walk_directory(paramcount == 0, [&] {
        if (write_error != 0) return true;
        const std::size_t len = ::strnlen(veskf.FileRec.name.data(), veskf.FileRec.name.size());
        if (used + len + 1 > sizeof listbuf) {
            write_error = write_block();
            // The block did not go out: nothing may be added behind it.
            if (write_error != 0) return true;
        }
        std::memcpy(listbuf + used, veskf.FileRec.name.data(), len);
        listbuf[used + len] = '\n';
        used += len + 1;
        return true;
    });
    if (write_error == 0) write_error = write_block();
    if (write_error == 0 && !list.commit()) write_error = errno != 0 ? errno : EIO;
    if (write_error != 0) {
        // A list that could not be written whole is not left behind as if it were the listing.
        list.abandon();
        con::write("\nError writing outfile [");
        con::write_text(listname);
        con::printf("]: %s\n", std::strerror(write_error));
        con::exit(205);
    }
    con::exit(0);
}

} // namespace

void Parameters() {
    extracted_files = 0;
    wildcards = false;
    for (int row = 3; row < arguments_count; ++row) {
        if (has_edge_star(arguments[row].data())) wildcards = true;
    }
    char* word = arguments[2].data();
    std::array<char, kArgSize> typed = arguments[2]; // for the report, as the user wrote it
    UpStr(word);
    if (std::strcmp(word, "V") == 0) con::exit(2);
    if (std::strcmp(word, "C") == 0) con::exit(veskf.VeskfInfo.type);
    if (std::strcmp(word, "E") == 0) command_extract(false);
    if (std::strcmp(word, "ED") == 0) command_extract(true);
    if (std::strcmp(word, "EF") == 0) command_extract_list();
    if (std::strcmp(word, "GL") == 0) command_list();
    if (arguments_count > 2) {
        con::printf("That parameter is not implemented yet.\n");
        exit_noting(201,
                    "'%s' is not a command; the commands are C, E, ED, EF, GL, L and P (see 'tovrak --help')",
                    typed.data());
    }
}
