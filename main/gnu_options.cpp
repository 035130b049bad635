// --help and --version: the texts a Linux user looks for first, on standard output.
#include <cstdio>
#include <cstring>

#include "console/plain.h"
#include "main/main.h"
#include "main/plain_commands.h"

namespace {

constexpr const char* kHelp =
    R"(Usage: tovrak ARCHIVE [COMMAND [OPERAND]...]
  or:  tovrak --help | --version
List and extract the files stored in old game archives: LGP, Quake PAK, WAD2,
IWAD, PWAD, GRP, LBX, VOL, WTN, Dune 2 PAK, DAT, Swine, RollCage idx/img, WAD3
and Daikatana PAK (see FORMATS in the manual).
With ARCHIVE alone, browse its directory on the full screen; Esc quits.

Commands, in any case:
  C                      report the archive's format (0 to 14) as the exit code
  GL LISTFILE [EXT]...   write the entries' names, upper-cased, into LISTFILE
  E NAME...              extract the matching entries into the current directory
  ED DIR NAME...         extract the matching entries below DIR
  EF LISTFILE            extract the entries that LISTFILE names
  L [NAME]...            list number, offset, size and name of every (matching)
                         entry on standard output, tab-separated
  P NAME | P '#N'        write the bytes of the first matching entry, or of
                         entry N as L numbers it, to standard output

A NAME may have one '*' at its start or its end ('*.lmp', 'map*'); matching
ignores case. L and P take names as L prints them (UTF-8, backslashes kept).

  -h, --help     display this help and exit
      --version  output version information and exit

Exit status of L, P, --help and --version:
  0  done
  1  the archive cannot be opened or recognised, nothing matches,
     or a read or write failed
  2  usage error: a missing or extra operand, P to a terminal
Exit status of the other commands:
  0  the archive is not recognised; GL done; EF cannot open its list
  0-14  C: the format's number
  1  E, ED, EF done; the usage screen; the browser quit
  2  V    201  not a command    205  GL cannot write its list    130  Ctrl-C

Full documentation: man tovrak
)";

} // namespace

namespace plain_commands {

bool gnu_option(const char* word, int& code) {
    const bool help = std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0;
    const bool version = std::strcmp(word, "--version") == 0;
    if (!help && !version) return false;
    con::plain::begin();
    if (help) {
        con::plain::write(kHelp);
    } else {
        char text[160];
        const int n = std::snprintf(text, sizeof text,
                                    "tovrak %d.%d\nCopyright (c) %s; MIT License, with no warranty.\n",
                                    kVersionMajor, kVersionMinor, kCredit);
        con::plain::write(
            {text, n > 0 && static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : 0});
    }
    code = con::plain::flush() ? kOk : kFailed;
    if (code != kOk)
        con::plain::error_line("cannot write to standard output: %s", std::strerror(con::plain::error()));
    return true;
}

} // namespace plain_commands
