// --help and --version: the texts a Linux user looks for first, on standard output. --help is made from
// the command table and the format table, so that neither a command nor a format can be missing from it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "archive/formats/table.h"
#include "console/plain.h"
#include "main/command_table.h"
#include "main/main.h"
#include "main/plain_commands.h"

namespace {

constexpr std::size_t kWidth = 79; // the longest line
constexpr std::size_t kHelpColumn = 25;

constexpr std::string_view kUsage = R"(Usage: tovrak ARCHIVE [COMMAND [OPERAND]...]
  or:  tovrak --help | --version
)";

constexpr std::string_view kBrowse =
    R"(With ARCHIVE alone, browse its directory on the full screen; Esc quits.

Commands, in any case:
)";

constexpr std::string_view kNames = R"(
A NAME may have one '*' at its start or its end ('*.lmp', 'map*'); matching
ignores case. L and P take names as L prints them (UTF-8, backslashes kept).

  -h, --help     display this help and exit
      --version  output version information and exit
)";

constexpr std::string_view kPlainStatus = R"(  0  done
  1  the archive cannot be opened or recognised, nothing matches,
     or a read or write failed
  2  usage error: a missing or extra operand, P to a terminal
Exit status of the other commands:
  0  the archive is not recognised; GL done; EF cannot open its list
)";

constexpr std::string_view kScreenStatus = R"(  1  E, ED, EF done; the usage screen; the browser quit
  2  V    201  not a command    205  GL cannot write its list    130  Ctrl-C
)";

constexpr std::string_view kDocumentation = R"(
Full documentation: man tovrak
)";

// Words joined by blanks into lines of at most kWidth characters.
void append_wrapped(std::string& text, std::string_view words) {
    std::size_t column = 0;
    while (!words.empty()) {
        const std::size_t end = words.find(' ');
        const std::string_view word = words.substr(0, end);
        words.remove_prefix(end == std::string_view::npos ? words.size() : end + 1);
        // The 1 is the blank before the word: at column 70 a word of 8 characters still fits (70 +
        // 1 + 8 = 79), one of 9 starts a new line. A word longer than kWidth is not cut and gets a
        // line to itself.
        if (column != 0 && column + 1 + word.size() > kWidth) {
            text += '\n';
            column = 0;
        } else if (column != 0) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
    }
    text += '\n';
}

// "...: LGP, Quake PAK, ... and RollCage idx/img."
void append_titles(std::string& text) {
    std::string line = "List and extract the files stored in old game archives:";
    const std::size_t count = formats::kFormats.size();
    for (std::size_t k = 0; k < count; ++k) {
        line += k == 0 ? " " : k + 1 == count ? " and " : ", ";
        line += formats::kFormats[k]->title;
    }
    line += '.';
    append_wrapped(text, line);
}

// Each command that is offered: its synopsis, then its help lines from kHelpColumn on.
void append_commands(std::string& text) {
    for (const Command& c : commands()) {
        if (c.shown != Shown::Everywhere) continue;
        std::string_view help = c.help;
        text += "  ";
        text += c.synopsis;
        std::size_t column = 2 + c.synopsis.size();
        for (;;) {
            // A synopsis of 10 characters ends at column 12 and gets 13 blanks; one of 23 or more
            // has reached the help column and gets a single blank, its first help line starting
            // further right. Later help lines start from column 0 and get all 25.
            text.append(column < kHelpColumn ? kHelpColumn - column : 1, ' ');
            const std::size_t end = help.find('\n');
            text += help.substr(0, end);
            text += '\n';
            if (end == std::string_view::npos) break;
            help.remove_prefix(end + 1);
            column = 0;
        }
    }
}

// The formats in the order they are tested: number, name, and how each is recognised from kHelpColumn on.
void append_formats(std::string& text) {
    text += "\nFormats, by C's number, in the order they are tested; a later match wins:\n";
    for (const CVeskFiles::veskftypes type : formats::kDetectionOrder) {
        // The enum value indexes kFormats and is also the number printed, so the table must stand
        // in the enum's order; kDetectionOrder settles only the order of the lines.
        const formats::Format& f = *formats::kFormats[static_cast<std::size_t>(type)];
        char head[64];
        const int n = std::snprintf(head, sizeof head, "%4d %s", static_cast<int>(type), f.name);
        // snprintf gives the length it needed, not the length it wrote: a head of 64 characters or
        // more, or an error, adds nothing here, and the row then starts with blanks alone.
        text.append(head,
                    n > 0 && static_cast<std::size_t>(n) < sizeof head ? static_cast<std::size_t>(n) : 0);
        // Measured back to the last line end, so it holds whatever was appended: a head of 8
        // characters gives 8, and 17 blanks follow.
        std::size_t column = text.size() - text.rfind('\n') - 1;
        std::string_view recognised = f.recognised;
        for (;;) {
            text.append(column < kHelpColumn - 1 ? kHelpColumn - column : 1, ' ');
            const std::size_t end = recognised.find('\n');
            text += recognised.substr(0, end);
            text += '\n';
            if (end == std::string_view::npos) break;
            recognised.remove_prefix(end + 1);
            column = 0;
        }
    }
}

// "Exit status of L, P, ..., --help and --version:", the native words as the table offers them.
void append_plain_words(std::string& text) {
    text += "\nExit status of ";
    for (const Command& c : commands()) {
        if (c.family != CommandFamily::Plain || c.shown != Shown::Everywhere) continue;
        text += c.word;
        // Each word brings its own comma, so the last one leads straight into "--help".
        text += ", ";
    }
    text += "--help and --version:\n";
}

// The order of the pieces matters: the rows that open kPlainStatus belong to the heading from
// append_plain_words just before them, and the C row and kScreenStatus carry on the second table,
// which kPlainStatus ends with.
std::string help_text() {
    std::string text(kUsage);
    append_titles(text);
    text += kBrowse;
    append_commands(text);
    text += kNames;
    append_plain_words(text);
    text += kPlainStatus;
    char codes[64];
    // With 12 formats this prints 0-11; an empty kFormats would wrap the unsigned size to a huge
    // number.
    std::snprintf(codes, sizeof codes, "  0-%zu  C: the format's number\n", formats::kFormats.size() - 1);
    text += codes;
    text += kScreenStatus;
    append_formats(text);
    text += kDocumentation;
    return text;
}

} // namespace

namespace plain_commands {

// Gives false and leaves `code` alone for any other word, so the caller can go on with it; true
// means that the option was handled and `code` holds the exit code. The match is exact: "--HELP"
// is not taken.
bool gnu_option(const char* word, int& code) {
    const bool help = std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0;
    const bool version = std::strcmp(word, "--version") == 0;
    if (!help && !version) return false;
    con::plain::begin();
    if (help) {
        con::plain::write(help_text());
    } else {
        char text[160];
        const int n = std::snprintf(text, sizeof text,
                                    "tovrak %d.%d\nCopyright (c) %s; MIT License, with no warranty.\n",
                                    kVersionMajor, kVersionMinor, kCredit);
        con::plain::write(
            {text, n > 0 && static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : 0});
    }
    // The exit code is settled by flush, so a write error ends in kFailed with its reason
    // reported, instead of passing for success.
    code = con::plain::flush() ? kOk : kFailed;
    if (code != kOk)
        con::plain::error_line("cannot write to standard output: %s", std::strerror(con::plain::error()));
    return true;
}

} // namespace plain_commands
