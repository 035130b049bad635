// The command interpreter: C, V, GL here; E, ED and EF in extract_commands.cpp.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/veskfs.h"
#include "console/console.h"
#include "main/commands.h"
#include "main/main.h"

std::array<std::array<char, kArgSize>, kParamRows> param{};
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

[[noreturn]] void command_list() {
    con::printf("Writing list of files ");
    paramcount = 0;
    for (int row = 4; row < arguments_count && paramcount < kParamRows; ++row) {
        char* p = param[paramcount].data();
        // Rows hold 255 characters at most; an extension that would not fit with its "*." is refused.
        if (std::snprintf(p, kArgSize, "*.%s", arguments[row].data()) >= kArgSize) {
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
    std::FILE* list = listname[0] != '\0' ? std::fopen(listname, "w") : nullptr;
    if (list == nullptr) {
        con::printf("Error creating outfile [%s]\n", listname);
        con::exit(205);
    }
    static char listbuf[1 << 16];
    std::setvbuf(list, listbuf, _IOFBF, sizeof listbuf);
    register_patterns();
    con::printf("Files count: %lu\n", static_cast<unsigned long>(veskf.VeskfInfo.files_count));
    bool write_failed = false;
    for (std::uint32_t n = 0; n < veskf.VeskfInfo.files_count; ++n) {
        con::write("|", 1);
        veskf.ReadRec(static_cast<long>(n));
        UpStr(veskf.FileRec.name.data());
        if (paramcount == 0 || veskf.IsThisFileToFind() != 0) {
            if (std::fputs(veskf.FileRec.name.data(), list) == EOF || std::fputc('\n', list) == EOF) write_failed = true;
        }
    }
    if (std::fclose(list) != 0) write_failed = true;
    if (write_failed) {
        // A list that could not be written whole is not left behind as if it were the listing.
        std::remove(listname);
        con::printf("\nError writing outfile [%s]: %s\n", listname, std::strerror(errno != 0 ? errno : EIO));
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
    UpStr(word);
    if (std::strcmp(word, "V") == 0) con::exit(2);
    if (std::strcmp(word, "C") == 0) con::exit(veskf.VeskfInfo.type);
    if (std::strcmp(word, "E") == 0) command_extract(false);
    if (std::strcmp(word, "ED") == 0) command_extract(true);
    if (std::strcmp(word, "EF") == 0) command_extract_list();
    if (std::strcmp(word, "GL") == 0) command_list();
    if (arguments_count > 2) {
        con::printf("That parameter is not implemented yet.\n");
        con::exit(201);
    }
}
