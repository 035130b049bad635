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
IWAD, PWAD, GRP, LBX, VOL, WTN, Dune 2 PAK, DAT, Swine and RollCage idx/img,
and the variants that some of them come in (formats below).
With ARCHIVE alone, browse its directory on the full screen; Esc quits.

Commands, in any case:
  C                      report the archive's format number as the exit code
  GL LISTFILE [EXT]...   write the entries' names, upper-cased, into LISTFILE
  E NAME...              extract the matching entries into the current directory
  ED DIR NAME...         extract the matching entries below DIR
  EF LISTFILE            extract the entries that LISTFILE names
  L [NAME]...            list number, offset, size and name of every (matching)
                         entry on standard output, tab-separated
  P NAME | P '#N'        write the bytes of the first matching entry, or of
                         entry N as L numbers it, to standard output
  X DIR [NAME]...        unpack every (matching) entry as stored below DIR,
                         with DIR/manifest.tsv
  B MANIFEST | B DIR     build ARCHIVE from a manifest, or from every file
                         below DIR (.wad PWAD, .pak Quake PAK, .grp, .lbx,
                         .vol, .swn, .idx RollCage)

A NAME may have one '*' at its start or its end ('*.lmp', 'map*'); matching
ignores case. L and P take names as L prints them (UTF-8, backslashes kept).

  -h, --help     display this help and exit
      --version  output version information and exit

Exit status of L, P, X, B, --help and --version:
  0  done
  1  the archive cannot be opened or recognised, nothing matches,
     or a read or write failed
  2  usage error: a missing or extra operand, P to a terminal
Exit status of the other commands:
  0  the archive is not recognised; GL done; EF cannot open its list
  0-20  C: the format's number
  1  E, ED, EF done; the usage screen; the browser quit
  2  V    201  not a command    205  GL cannot write its list    130  Ctrl-C

Formats, by C's number; each is listed and extracted. A later test wins:
   0 LGP (FF7)           00 00 "SQUARESOFT" at the start
   1 PAK (Quake)         "PACK" at the start
   2 WAD2 (id)b          "WAD2" at the start
   3 IWAD (id)a          "IWAD" at the start
   4 PWAD (id)a          "PWAD" at the start
   5 GRP (Duke3D)a       "KenSilverman" at the start; entries named by number
   6 LBX (Gainax)        the extension .lbx
   7 VOL (Megatech)      the extension .vol and a sound offset table
   8 WTN (Moorhuhn2)b    "MUDGE4.008/19/2000Copyright by Witan..." at the start
   9 PAK (Dune 2)b       .pak, nothing above, a zero word before the first data
  10 DAT (Moorhuhn3)b    "MH3 V1.0 " and a zero byte at the start
  11 swn (Swine)a        53 72 1A 1B 00 at the start, "PACK" and 0 at 8
  15 LBX (MoO/MoM)       AD FE 00 00 at 2 and sound offsets; beats .lbx and .vol
                         (an .lbx that 6 reads soundly stays 6)
  16 DAT (Moorhuhn W)    "MH-W V1.0" or "MH 1 REMAKE" and a zero at the start
  17 DAT (Moorhuhn XXL)  "MHP XXL" or "MHINV XXL V1.0" and a zero at the start
  18 DAT (Moorhuhn JnR)  "MHJNR-XXL", "MHJNR-XS" or "Moorhuhn Kart 2", a zero
  19 VOL (Dynamix PVOL)  "PVOL" or " VOL" at the start; beats .vol
  20 VOL (Dynamix)       "VOL " and "volh" at 8; beats .vol; compressed
                         entries of 19 and 20 come out as stored
  12 idx (RollCage)b     .idx, a size that is a multiple of 16, the .img beside
                         it; beats every other test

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
