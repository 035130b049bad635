// The run of a native word: what its row asks prepared, then its handler.
#include <cstddef>
#include <string_view>

#include "archive/veskfs.h"
#include "console/plain.h"
#include "main/command_table.h"
#include "main/plain_commands.h"

namespace {

// Takes the row's options out of the words after the command, wherever they stand; bit k for options[k].
unsigned take_options(const Preparation& p, int& argc, char** argv) {
    unsigned picked = 0;
    int kept = 3;
    for (int k = 3; k < argc; ++k) {
        bool option = false;
        for (std::size_t o = 0; o < p.options.size(); ++o) {
            if (p.options[o].empty() || argv[k] != p.options[o]) continue;
            picked |= 1u << o;
            option = true;
        }
        if (!option) argv[kept++] = argv[k];
    }
    if (kept < argc) argc = kept;
    return picked;
}

// Opens the archive as the row asks; a failure is said on standard error. The archive object's messages
// are the screen's: the native words word their reports from its fault record.
bool open_archive(Opening how, const char* archive) {
    veskf.MsgSink = CVeskFiles::DropMessage;
    veskf.CountWhileReading = how == Opening::Listing || how == Opening::Compared;
    veskf.StoredNames = how != Opening::Compared;
    if (veskf.Open(archive) != 0) return true;
    plain_commands::report_open(veskf, archive);
    return false;
}

} // namespace

int Call::refuse_count() const {
    const std::string_view word = row.word;
    const std::string_view text = row.prepare.count_refusal;
    con::plain::error_line("%s: %.*s %.*s (see tovrak --help)", archive(), static_cast<int>(word.size()),
                           word.data(), static_cast<int>(text.size()), text.data());
    return plain_commands::kUsage;
}

int run_plain(const Command& row, int argc, char** argv) {
    con::plain::begin();
    const Preparation& p = row.prepare;
    const unsigned picked = take_options(p, argc, argv);
    Call call{row, argc, argv, picked};
    const int operands = argc - 3;
    if (operands < p.least || (p.most != kAnyNumber && operands > p.most)) return call.refuse_count();
    if (p.check != nullptr)
        if (const int code = p.check(call); code != plain_commands::kOk) return code;
    if (p.open != Opening::None && !open_archive(p.open, call.archive())) return plain_commands::kFailed;
    return row.plain(call);
}
