// The extraction commands: E and ED take their names from the command line, EF from a list file.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "archive/veskfs.h"
#include "console/console.h"
#include "main/commands.h"
#include "main/extract_ahead.h"
#include "main/main.h"
#include "output/extract.h"

namespace {

int g_list_errno = 0; // why the list file could not be read on

// An entry's name as EF lists it: the base name that begins a default name is the user's own text.
void write_name(const CVeskFiles::s_FileRec& rec) {
    const std::string_view name(rec.name.data(), ::strnlen(rec.name.data(), rec.name.size()));
    const std::size_t typed = rec.typed_len < name.size() ? rec.typed_len : name.size();
    con::write_text(name.substr(0, typed));
    con::write_glyphs(name.substr(typed));
}

// Walks the directory in record order and extracts every entry that matches the registered patterns.
// The walk stops once as many entries have been tried as names were given, unless a pattern holds a star.
// Counting tries assumes each name stands once in the archive: when one name matches a second entry
// (a WAD holds many a THINGS), stopping there would leave later names unextracted, so the walk then runs
// to the end. Only entries written whole count as extracted.
void extract_matching(const char* directory, std::uint32_t wanted, bool print_names) {
    std::array<bool, kParamRows> seen{};
    bool may_stop = !wildcards && wanted != 0;
    std::uint32_t tried = 0;
    ExtractAhead ahead(directory);
    walk_directory(false, [&] {
        if (may_stop) {
            // Without stars a match is an equal name; the first equal row stands for it.
            for (int k = 0; k < paramcount; ++k) {
                if (std::strcmp(param[k].data(), veskf.FileRec.name.data()) != 0) continue;
                if (seen[k]) may_stop = false;
                seen[k] = true;
                break;
            }
        }
        const auto n = static_cast<std::uint32_t>(veskf.rec_num);
        const bool ok = extraction::extract(veskf, directory, ahead.pool(), n);
        ahead.after(n);
        ++tried;
        if (ok) ++extracted_files;
        if (print_names) {
            // The message leaves the cursor at the end of its row: the name goes on a line of its own, for a
            // failed entry as well, whose message above it tells what went wrong.
            con::write("\n", 1);
            write_name(veskf.FileRec);
        }
        con::write("\n", 1);
        return !(may_stop && tried == wanted);
    });
}

// Reads the next white-space-delimited word of the list into `row`, as "%s" would. `eof` is set by a read
// that meets the end of the file (or fails). Returns false when no word was read; `too_long` tells of a
// word that did not fit a row, which is consumed whole and not kept.
bool read_word(std::FILE* list, std::array<char, kParamSize>& row, bool& eof, bool& too_long) {
    constexpr std::size_t kMaxName = kArgSize - 1; // names of up to 255 characters, as on the command line
    auto is_blank = [](int c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    too_long = false;
    int c;
    do c = std::getc(list);
    while (c != EOF && is_blank(c));
    if (c == EOF) {
        if (std::ferror(list)) g_list_errno = errno;
        eof = true;
        return false;
    }
    std::size_t n = 0;
    while (c != EOF && !is_blank(c)) {
        if (n < kMaxName) row[n] = static_cast<char>(c);
        ++n;
        c = std::getc(list);
    }
    if (c == EOF) {
        if (std::ferror(list)) g_list_errno = errno;
        eof = true;
    }
    if (n > kMaxName) {
        row[0] = '\0';
        too_long = true;
        return false;
    }
    row[n] = '\0';
    // A word that begins with a zero byte reads as an empty name, which counts for nothing.
    return row[0] != '\0';
}

} // namespace

void command_extract(bool into_directory) {
    // ED without its directory has nothing to extract: it walks like ED with no names.
    const int first = into_directory ? 4 : 3;
    const char* directory = into_directory ? arguments[3].data() : nullptr;
    const int names = arguments_count > first ? arguments_count - first : 0;
    if (names > kParamRows) {
        con::printf("Too many names: at most %d at once.\n", kParamRows);
        con::exit(201);
    }
    paramcount = static_cast<std::int16_t>(names);
    for (int k = 0; k < paramcount; ++k) {
        static_assert(kParamSize >= kArgSize, "a pattern row takes a whole word");
        std::memcpy(param[k].data(), arguments[first + k].data(), kArgSize);
        UpStr(param[k].data());
    }
    const auto files_to_extract = static_cast<std::uint32_t>(paramcount);
    register_patterns();
    extract_matching(directory, files_to_extract, false);
    veskf.Close();
    con::printf("%lu files extracted.\n", static_cast<unsigned long>(extracted_files));
    con::exit(1);
}

namespace {

// The list file opened for reading; none when it is not there, cannot be read or is a directory.
std::FILE* open_list(const char* listname) {
    std::FILE* list = listname[0] != '\0' ? std::fopen(listname, "r") : nullptr;
    struct stat st {};
    if (list != nullptr && (::fstat(::fileno(list), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(list);
        list = nullptr;
    }
    return list;
}

// The next batch of names from the list, as many as the pattern rows hold, upper-cased; a name too long
// for a row is reported and skipped.
void read_batch(std::FILE* list, bool& eof) {
    paramcount = 0;
    while (!eof && paramcount < kParamRows) {
        bool too_long = false;
        if (read_word(list, param[paramcount], eof, too_long)) {
            UpStr(param[paramcount].data());
            // A star in any batch turns the early stop off for the rest of the run.
            if (has_edge_star(param[paramcount].data())) wildcards = true;
            ++paramcount;
        } else if (too_long) {
            con::printf("\nName too long in list of files (at most %d characters), skipped.\n", kArgSize - 1);
        }
    }
}

void report_list_error(std::FILE* list, const char* listname) {
    if (!std::ferror(list)) return;
    con::write("\nError reading list of files [");
    con::write_text(listname);
    con::printf("]: %s\n", std::strerror(g_list_errno != 0 ? g_list_errno : EIO));
}

} // namespace

void command_extract_list() {
    const char* listname = arguments[3].data();
    std::FILE* list = open_list(listname);
    if (list == nullptr) {
        con::printf("Could not find list of files\n");
        con::exit(0);
    }
    con::printf("Reading list of files");
    bool eof = false;
    for (;;) {
        read_batch(list, eof);
        report_list_error(list, listname);
        con::printf("%lu files red\n", static_cast<unsigned long>(paramcount));
        if (paramcount == 0) break;
        register_patterns();
        extract_matching(nullptr, static_cast<std::uint32_t>(paramcount), true);
        if (eof) break;
    }
    std::fclose(list);
    con::printf("%lu files extracted.\n", static_cast<unsigned long>(extracted_files));
    con::exit(1);
}
