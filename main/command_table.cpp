// The rows of the command table. The screen words are the design's (V is kept for old scripts and offered
// nowhere); L, P, X, B, R, A, D and N are the native words for scripts and pipes, and L0 the listing that bash
// completion reads.
#include "main/command_table.h"

#include <array>

#include "archive/veskfs.h"
#include "console/console.h"
#include "main/commands.h"
#include "main/plain_commands.h"

namespace {

// Rows are found by walking this array from the front, and commands() hands it out in the order
// written here. std::to_array takes the length from the rows, so a new one needs no count changed.
// A field that a row leaves out keeps its default from Command: a Screen row has a null `plain`
// and a Preparation that opens nothing, and a Plain row has a null `screen`. The fields must stand
// in the order Command declares them. The handlers written in place capture nothing, which is what
// lets them become plain function pointers.
constexpr auto kCommands = std::to_array<Command>({
    {.word = "C",
     .family = CommandFamily::Screen,
     .shown = Shown::Everywhere,
     .synopsis = "C [--json]",
     .help = "report the archive's format as the exit code (below);\nwith --json as a JSON object instead",
     .operands = Operands::None,
     .screen = [] { con::exit(veskf.VeskfInfo.type); }},
    {.word = "V",
     .family = CommandFamily::Screen,
     .shown = Shown::ManualOnly,
     .synopsis = "V",
     .help = "end with exit code 2",
     .operands = Operands::None,
     .screen = [] { con::exit(2); }},
    {.word = "GL",
     .family = CommandFamily::Screen,
     .shown = Shown::Everywhere,
     .synopsis = "GL LISTFILE [EXT]...",
     .help = "write the entries' names, upper-cased, into LISTFILE",
     .operands = Operands::File,
     .screen = command_list},
    {.word = "E",
     .family = CommandFamily::Screen,
     .shown = Shown::Everywhere,
     .synopsis = "E NAME...",
     .help = "extract the matching entries into the current directory",
     .operands = Operands::Entries,
     .screen = [] { command_extract(false); }},
    {.word = "ED",
     .family = CommandFamily::Screen,
     .shown = Shown::Everywhere,
     .synopsis = "ED DIR NAME...",
     .help = "extract the matching entries below DIR",
     .operands = Operands::DirectoryThenEntries,
     .screen = [] { command_extract(true); }},
    {.word = "EF",
     .family = CommandFamily::Screen,
     .shown = Shown::Everywhere,
     .synopsis = "EF LISTFILE",
     .help = "extract the entries that LISTFILE names",
     .operands = Operands::File,
     .screen = command_extract_list},
    {.word = "L",
     .family = CommandFamily::Plain,
     .shown = Shown::Everywhere,
     .synopsis = "L [--json] [NAME]...",
     .help = "list number, offset, size and name of every entry (that\na NAME matches, or N of '#N') on "
             "standard output,\ntab-separated, or with --json one JSON object per line",
     .operands = Operands::Entries,
     .plain = plain_commands::run_list,
     .prepare = {.open = Opening::Listing}},
    {.word = "P",
     .family = CommandFamily::Plain,
     .shown = Shown::Everywhere,
     .synopsis = "P NAME | P '#N'",
     .help = "write the bytes of the first matching entry, or of\nentry N as L numbers it, to standard "
             "output;\nwith --png, --wav or --mid after NAME what it holds\n(--palette FILE: the palette of "
             "an archive without)",
     .operands = Operands::OneEntry,
     .plain = plain_commands::run_print,
     .prepare = {.open = Opening::Entries,
                 .least = 1,
                 .count_refusal = "needs an entry name or #number",
                 .check = plain_commands::check_print}},
    {.word = "X",
     .family = CommandFamily::Plain,
     .shown = Shown::Everywhere,
     .synopsis = "X DIR [NAME|'#N']...",
     .help = "unpack every (matching) entry as stored below DIR,\nwith DIR/manifest.tsv; --tree (also before "
             "ARCHIVE):\na WAD's maps and marker namespaces as folders;\n--convert (the same): pictures, "
             "sounds and MUS\nas PNG, WAV and MIDI files (--palette FILE: the palette\nof an archive "
             "without one)",
     .operands = Operands::DirectoryThenEntries,
     .plain = plain_commands::run_unpack,
     .prepare = {.open = Opening::Entries,
                 .options = {"--tree", "--convert"},
                 .least = 1,
                 .count_refusal = "needs a directory to unpack into",
                 .check = plain_commands::check_unpack}},
    {.word = "B",
     .family = CommandFamily::Plain,
     .shown = Shown::Everywhere,
     .synopsis = "B MANIFEST | B DIR",
     .help = "build ARCHIVE from a manifest, or from every file\nbelow DIR (.wad PWAD of map and namespace "
             "folders,\n.pak Quake PAK, .grp, .lbx, .vol, .swn, .idx RollCage;\n--format WORD picks another)",
     .operands = Operands::File,
     .plain = plain_commands::run_build,
     .prepare = {}},
    {.word = "R",
     .family = CommandFamily::Plain,
     .shown = Shown::Everywhere,
     .synopsis = "R ENTRY FILE",
     .help = "the bytes of ENTRY (a name, or '#N' as L numbers it)\nbecome those of FILE (- for standard "
             "input);\nwith --png or --wav after FILE a PNG or WAV encoded\nas ENTRY's kind",
     .operands = Operands::EntryThenFile,
     .plain = plain_commands::run_replace,
     .prepare = {.open = Opening::Entries,
                 .least = 2,
                 .count_refusal = "takes an entry and a file (- for standard input)",
                 .check = plain_commands::check_replace}},
    {.word = "A",
     .family = CommandFamily::Plain,
     .shown = Shown::Everywhere,
     .synopsis = "A ['#N'] NAME FILE...",
     .help = "add entries NAME with the bytes of FILE at the end,\nor after entry N ('#0': before the first)",
     .operands = Operands::NamesAndFiles,
     .plain = plain_commands::run_add,
     .prepare = {.open = Opening::Entries,
                 .least = 2,
                 .count_refusal =
                     "takes pairs of a name and a file (- for standard input), after an optional '#N'",
                 .check = plain_commands::check_add}},
    {.word = "D",
     .family = CommandFamily::Plain,
     .shown = Shown::Everywhere,
     .synopsis = "D ENTRY...",
     .help = "delete the entries (a name with a star: every entry\nit matches)",
     .operands = Operands::Entries,
     .plain = plain_commands::run_delete,
     .prepare = {.open = Opening::Entries, .least = 1, .count_refusal = "takes one or more entries"}},
    {.word = "N",
     .family = CommandFamily::Plain,
     .shown = Shown::Everywhere,
     .synopsis = "N ENTRY NEWNAME",
     .help = "give ENTRY the stored name NEWNAME",
     .operands = Operands::OneEntry,
     .plain = plain_commands::run_rename,
     .prepare = {.open = Opening::Entries,
                 .least = 2,
                 .most = 2,
                 .count_refusal = "takes an entry and its new name"}},
    {.word = "L0",
     .family = CommandFamily::Plain,
     .shown = Shown::Nowhere,
     .synopsis = "L0 [NAME]...",
     .help = "list the stored names of every (matching) entry, each ended by a zero byte",
     .operands = Operands::None,
     .plain = plain_commands::run_list_stored,
     .prepare = {.open = Opening::Compared}},
});

// Capitals, and digits after the first.
constexpr bool is_command_word(std::string_view w) {
    // The empty word is turned away before w[0] is read. The first character has its own test
    // because the loop below also takes digits: "L0" passes, "0L" does not.
    if (w.empty() || w[0] < 'A' || w[0] > 'Z') return false;
    for (const char c : w) {
        if ((c < 'A' || c > 'Z') && (c < '0' || c > '9')) return false;
    }
    return true;
}

// Each row is whole: a word of capitals and digits, spelled once in the table, that begins its own synopsis;
// its preparation holds together.
// (Whether a handler is null is not a constant in every build: the test of the table checks each row's
// handler.)
constexpr bool rows_are_sound() {
    // Runs at compile time over the finished table; the first rule that a row breaks ends it with
    // false.
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        const Command& c = kCommands[i];
        if (!is_command_word(c.word) || !c.synopsis.starts_with(c.word)) return false;
        // The prefix test alone would let the word "E" stand before a synopsis "ED DIR NAME...",
        // so the character after the word must be a space. A synopsis that is just the word, as
        // V's is, has no such character, hence the size test first.
        if (c.synopsis.size() > c.word.size() && c.synopsis[c.word.size()] != ' ') return false;
        // A count of operands comes with its refusal, and only a native word is prepared.
        const Preparation& p = c.prepare;
        // A row bounds its operands when it asks for at least one or names a maximum. N with 2 and
        // 2 is counted; L, with the defaults 0 and kAnyNumber, is not.
        const bool counted = p.least > 0 || p.most != kAnyNumber;
        // The two sides of the first comparison are equal in just the two bad cases: a bound
        // without a refusal text (true, true) and a refusal text without a bound (false, false).
        // kAnyNumber is -1, so it is kept out of the comparison with `least`; otherwise D, with at
        // least 1 and no maximum, would fail.
        if (counted == p.count_refusal.empty() || p.least < 0 || (p.most != kAnyNumber && p.most < p.least))
            return false;
        // A Screen row runs through `screen`, which takes no Call, so a count, an opening or a
        // check set on it could not reach its handler.
        if (c.family == CommandFamily::Screen && (counted || p.open != Opening::None || p.check != nullptr))
            return false;
        // Each row is compared with the ones before it, which covers every pair once. The family
        // is not looked at: a word may not appear once as Screen and once as Plain. Since
        // find_command stops at its first match, a second row with the same word and family could
        // never be found.
        for (std::size_t j = 0; j < i; ++j) {
            if (kCommands[j].word == c.word) return false;
        }
    }
    return true;
}
// A row that breaks a rule stops the build here. This works only while the table and all that
// rows_are_sound calls stay constexpr.
static_assert(rows_are_sound(), "every command row is whole and its word unique");

// Changes only a to z and leaves digits and every other character alone, whatever the locale: 'g'
// is 103, and 103 - 97 + 65 gives 71, 'G'. The sum is an int, hence the cast back.
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only `typed` is folded to capitals, so the order of the arguments matters. The row's word needs
// no folding because rows_are_sound admits nothing but capitals and digits; a small letter in
// `row` would never match.
bool same_word(std::string_view row, std::string_view typed) {
    // Equal lengths keep typed[i] in range below, and keep "E" from matching the start of "ED".
    if (row.size() != typed.size()) return false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i] != upper(typed[i])) return false;
    }
    return true;
}

} // namespace

// The span refers to the table itself, which lives as long as the program, so callers may keep it
// or pointers into it.
std::span<const Command> commands() { return kCommands; }

// The word and the family must both match: "gl" as Screen finds the GL row, while "gl" as Plain
// gives null. A caller can therefore try one family and then the other.
const Command* find_command(std::string_view word, CommandFamily family) {
    // Taken by reference because the address of `c` is returned: it must be that of the table's
    // row, not of a copy that ends with the loop.
    for (const Command& c : kCommands) {
        if (c.family == family && same_word(c.word, word)) return &c;
    }
    return nullptr;
}
