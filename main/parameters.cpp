// The command interpreter: the preparation every command shares, then the word's row in the command table.
#include <array>
#include <cstdio>
#include <cstring>

#include "archive/veskfs.h"
#include "console/console.h"
#include "main/command_table.h"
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

// The words that --help offers, as "C, GL, E and B": from the command table, so a new word is named too.
std::array<char, 128> offered_words() {
    std::array<char, 128> text{};
    std::size_t used = 0;
    std::size_t left = 0;
    for (const Command& c : commands()) left += c.shown == Shown::Everywhere ? 1 : 0;
    for (const Command& c : commands()) {
        if (c.shown != Shown::Everywhere) continue;
        --left;
        const char* after = left > 1 ? ", " : left == 1 ? " and " : "";
        const int n = std::snprintf(text.data() + used, text.size() - used, "%.*s%s",
                                    static_cast<int>(c.word.size()), c.word.data(), after);
        if (n < 0 || static_cast<std::size_t>(n) >= text.size() - used) break;
        used += static_cast<std::size_t>(n);
    }
    return text;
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
    // The whole word, compared with each screen word of the table: EX or GLS selects none.
    if (const Command* command = find_command(word, CommandFamily::Screen)) command->screen();
    if (arguments_count > 2) {
        con::printf("That parameter is not implemented yet.\n");
        exit_noting(201, "'%s' is not a command; the commands are %s (see 'tovrak --help')", typed.data(),
                    offered_words().data());
    }
}
