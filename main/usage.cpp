// The usage screen: a framed box with the name, version and formats, then the usage lines.
#include <cstring>

#include "archive/veskfs.h"
#include "console/console.h"
#include "main/main.h"

// Draws the screen row by row through con::printf, taking the format names from the global veskf,
// which needs no open archive for this. It ends in exit_noting and so does not return; tovrak_main
// relies on that, because it reads argv[1] straight after the call.
void help() {
    con::printf(" \xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB       \n");
    // The two-column major number and a one-digit minor fill 15 columns, matching the bars above.
    con::printf(" \xBA Tovrak v%2i.%i  \xBA \n", kVersionMajor, kVersionMinor);
    con::printf(" \xC7\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD0\xC4\xC4\xC4\xC4\xC4"
                "\xC4\xB7 \n");
    con::printf(" \xBA\xB3 Supported formats:  \xBA \n");
    for (int k = 0; k < CVeskFiles::kUsageFormats; ++k) {
        const char* name = veskf.FileTypeName[k].data();
        // Name and padding together take 19 columns, so a 3-character name gets 16 spaces; a name
        // longer than 19 would push the right border out.
        const int width = 19 - static_cast<int>(std::strlen(name));
        // The first row opens the inner right-hand line with a corner, later rows continue it with
        // a tee.
        con::printf(" \xBA\xC3 %s%*s%s\n", name, width, "", k == 0 ? "\xDA\xBA" : "\xC3\xBA");
    }
    con::printf(" \xBA\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                "\xD9\xBA \n");
    // Four characters plus the padded 18 make the frame's inner width of 22.
    con::printf(" \xBA by %-18s\xBA \n", kCredit);
    con::printf(" \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
                "\xCD\xBC \n");
    con::printf(" Usage: TOVRAK bigfile [params]\n");
    con::printf("Possible parameters:\n");
    con::printf(" C                           - checks and returns filetype\n");
    con::printf(" GL textfile [ext1] [ext2].. - write list of files into textfile.\n");
    con::printf("       if extensions defined, only those defined are written\n");
    con::printf(" E file1 [file2]..           - extracts file(s) \n");
    con::printf(" ED path file1 [file2]..     - same as E, but extracts files to Path\n");
    con::printf(" EF textfile                 - read textfile for list and extract files\n");
    con::printf("Example: TovRak char.lgp E ahib.rsd akff.tex\n");
    con::printf("         extracts two files from char.lgp\n");
    con::printf("Filename can be also a wildcard, like *.p, or *bc, or abc*\n");
    // Exit code 1 tells a calling script that nothing was done.
    exit_noting(1, "no archive given; 'tovrak --help' tells every command, L and P among them");
}
