// B's checks of a request: every refusal comes before the first byte is written.
#pragma once

#include <string>
#include <string_view>

#include "archive/formats/table.h"
#include "plan/plan.h"

namespace plan {

// A refusal: the manifest's line (or the path of a plain directory's file) and the reason.
struct Refusal {
    std::string where;
    std::string reason;
    bool refuse(std::string_view w, std::string_view r) {
        where.assign(w);
        reason.assign(r);
        return false;
    }
};

// The manifest's path with the line, where there is one.
inline std::string line_of(const std::string& manifest, int line) {
    return line > 0 ? manifest + ":" + std::to_string(line) : manifest;
}

// Checks every entry and file of the request and takes the files' sizes; the first refusal ends it.
bool check(plan::Plan& p, const plan::Rules& rules, const formats::Format& f, int base,
           const std::string& where, Refusal& r);

} // namespace plan
