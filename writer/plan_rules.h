// The rules every plan of a format keeps, checked alike by B and the edits and worded once, with the
// format's title; the caller adds only where a refusal points (the manifest's line, the archive).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/formats/table.h"
#include "plan/plan.h"

namespace plan {

// A broken rule: the entry it points to (-1: the archive as a whole) and the reason.
struct Broken {
    std::int64_t entry = -1;
    std::string reason;
};

// How many entries, each one's place among them, each name's length and bytes, the format's own check of
// the whole plan; false with the first rule broken.
bool keeps_rules(const Plan& p, const Rules& rules, const formats::Format& f, Broken& b);

// A name `bytes` long where the format's names take at most `room` (`why`: what the room leaves out), told
// of `subject` ("the name", "the name 'X'").
std::string name_too_long(std::string_view subject, std::size_t bytes, std::size_t room, const char* why,
                          const formats::Format& f);

// A file (`what` names it) larger than the format's sizes reach.
std::string too_large(std::string_view what, const formats::Format& f);

// The laid-out archive past what the format's offsets reach; empty when it is within them.
std::string past_reach(const Plan& p, const Rules& rules, const formats::Format& f);

} // namespace plan
