// The rules every plan of a format keeps, worded once for B and the edits.
#include "writer/plan_rules.h"

namespace plan {
namespace {

// Always returns false, so a check can record what broke and leave in one return statement.
bool broken(Broken& b, std::int64_t entry, std::string reason) {
    b.entry = entry;
    b.reason = std::move(reason);
    return false;
}

} // namespace

// Stops at the first broken rule, so b holds one refusal; when every rule holds, b is left
// untouched.
bool keeps_rules(const Plan& p, const Rules& rules, const formats::Format& f, Broken& b) {
    const std::uint64_t n = p.entries.size();
    if (n > rules.max_count)
        return broken(b, -1,
                      "the archive would hold " + std::to_string(n) + " entries, more than " + f.title +
                          " can count (" + std::to_string(rules.max_count) + ")");
    if (n < rules.min_count)
        return broken(b, -1,
                      "the archive would hold " + std::to_string(n) + " entries, fewer than " + f.title +
                          " takes (" + std::to_string(rules.min_count) + ")");
    // b.entry takes the zero-based index while the message counts from one: i = 0 is told as
    // "entry #1".
    for (std::size_t i = 0; i < n; ++i) {
        const auto at = static_cast<std::int64_t>(i);
        if (rules.check_place != nullptr)
            if (const char* bad = rules.check_place(p, i))
                return broken(b, at, "entry #" + std::to_string(i + 1) + " out of place: " + bad);
        // Width 0 means the format stores no names, so both name checks are skipped; the place
        // check above has still run.
        if (rules.name_width == 0) continue;
        const std::string_view name = p.entries[i].name;
        // A name that fills the width passes: with a width of 8, 8 bytes are taken and 9 refused.
        if (name.size() > rules.name_width)
            return broken(b, at, name_too_long("the name", name.size(), rules.name_width, "", f));
        if (!rules.nul_in_name && name.find('\0') != std::string_view::npos)
            return broken(b, at, std::string("the name holds a zero byte, which ends ") + f.title + " names");
    }
    // Runs last, so check_plan sees only plans whose count, places and names have passed.
    if (rules.check_plan != nullptr)
        if (const char* bad = rules.check_plan(p)) return broken(b, -1, bad);
    return true;
}

// `why` is appended as it stands, so it brings its own leading space or punctuation; it may be
// empty but not null.
std::string name_too_long(std::string_view subject, std::size_t bytes, std::size_t room, const char* why,
                          const formats::Format& f) {
    return std::string(subject) + " is " + std::to_string(bytes) + " bytes long, where " + f.title +
           " names take at most " + std::to_string(room) + why;
}

std::string too_large(std::string_view what, const formats::Format& f) {
    return std::string(what) + " is larger than " + f.title + "'s 32-bit sizes reach";
}

std::string past_reach(const Plan& p, const Rules& rules, const formats::Format& f) {
    // A total equal to max_size is still within reach.
    if (p.total <= rules.max_size) return {};
    return "the archive would be " + std::to_string(p.total) + " bytes, past the 4 GiB that " + f.title +
           "'s 32-bit offsets reach";
}

} // namespace plan
