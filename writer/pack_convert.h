// B of a directory X --convert wrote: every converted file back to its entry's bytes. An unchanged file
// gives back the entry's exact bytes (encoded again and checked against the recorded sum, or taken from
// the file that keeps them); a changed one is encoded anew into the kind the entry holds.
#pragma once

#include <string>

#include "plan/plan.h"
#include "writer/plan_check.h"

namespace pack {

// The encoded entries' bytes, in one anonymous file the entries are copied from.
struct Spool {
    int fd = -1;
    std::uint64_t size = 0;
    Spool() = default;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    ~Spool();
};

// After the check of the entries' files, before the layout: each converted entry reads from the spool or
// from its kept file, its size set. False with the refusal; what encoding changed is said on standard
// error.
bool settle_conversions(plan::Plan& p, int base, const std::string& where, const plan::Targets& targets,
                        Spool& spool, plan::Refusal& r);

} // namespace pack
