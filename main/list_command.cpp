// GL: the names of the entries, or of those with the given extensions, into a list file, in named steps:
// the patterns, the list file, the names, the list made whole.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "archive/veskfs.h"
#include "console/console.h"
#include "console/plain.h"
#include "main/commands.h"
#include "main/main.h"
#include "output/output_file.h"

namespace {

constexpr int kCannotWriteList = 205;

// "*." and each extension from row 4 on, upper-cased, into the pattern table; shown as the design shows
// them.
void take_extensions() {
    con::printf("Writing list of files ");
    paramcount = 0;
    static_assert(kParamSize >= kArgSize + 2, "a pattern row holds \"*.\" and a whole word");
    for (int row = 4; row < arguments_count && paramcount < kParamRows; ++row) {
        char* p = param[paramcount].data();
        const int len = std::snprintf(p, kParamSize, "*.%s", arguments[row].data());
        if (len < 0 || len >= kParamSize) { // cannot happen: rows are sized for it
            con::printf("\nExtension too long: %.40s...\n", arguments[row].data());
            con::exit(kCannotWriteList);
        }
        UpStr(p);
        ++paramcount;
    }
    if (paramcount == 0) {
        con::printf("   All\n");
        return;
    }
    con::printf("   with extensions: ");
    for (int k = 0; k < paramcount; ++k) con::printf("%s ", param[k].data());
    con::printf("\n");
}

// The list file would replace the archive being listed (or the RollCage data file beside it): the user's
// archive would be emptied before a single entry was read.
bool is_open_archive(const char* path) {
    struct stat target {};
    return ::stat(path, &target) == 0 && veskf.IsArchiveFile(target);
}

// Opens the list; the run ends when it cannot be made. It appears under its name only when it is whole; a
// device or a pipe is written into.
void create_list(extraction::OutputFile& list, const char* listname) {
    if (listname[0] != '\0' && !is_open_archive(listname) && list.open_path(listname, veskf)) return;
    con::write("Error creating outfile [");
    con::write_text(listname);
    con::write("]\n");
    con::exit(kCannotWriteList);
}

// Walks the whole directory and writes each name taken, and a line end, in blocks. After a failed write
// the walk still runs to its end, so the marks show the whole directory. Gives 0 or the errno of the
// write that failed.
int write_names(int fd) {
    static std::array<char, std::size_t{1} << 16> blocks;
    con::BlockWriter out(blocks, fd);
    walk_directory(paramcount == 0, [&] {
        const std::size_t len = ::strnlen(veskf.FileRec.name.data(), veskf.FileRec.name.size());
        char* p = out.space(len + 1);
        std::memcpy(p, veskf.FileRec.name.data(), len);
        p[len] = '\n';
        out.commit(p + len + 1);
        return true;
    });
    out.flush();
    return out.error();
}

} // namespace

void command_list() {
    take_extensions();
    const char* listname = arguments[3].data();
    extraction::OutputFile list;
    create_list(list, listname);
    register_patterns();
    con::printf("Files count: %lu\n", static_cast<unsigned long>(veskf.VeskfInfo.files_count));
    int write_error = write_names(list.fd());
    if (write_error == 0 && !list.commit()) write_error = errno != 0 ? errno : EIO;
    if (write_error == 0) con::exit(0);
    // A list that could not be written whole is not left behind as if it were the listing.
    list.abandon();
    con::write("\nError writing outfile [");
    con::write_text(listname);
    con::printf("]: %s\n", std::strerror(write_error));
    con::exit(kCannotWriteList);
}
