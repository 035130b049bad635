// An entry X wrote converted, as its manifest field records it: convert=KIND:FILE-SUM:RAW-SUM[:KEPT], the
// kind the entry holds, the CRC-32 of the converted file as X wrote it and of the entry's own bytes, and
// the file that keeps those bytes where encoding the converted file would not give them back exactly.
#pragma once

#include <string>
#include <string_view>

#include "content/kind.h"
#include "plan/plan.h"

namespace manifest {

// The family of an archive of this type (a CVeskFiles type) as far as its content is concerned.
content::Family content_family(int type);

// The word a kind is recorded by ("doom-picture", "flat", ...); "" for the kinds never recorded.
std::string_view kind_word(content::Kind kind);

void put_conversion(const plan::Conversion& c, std::string& out);
// The field's value into `c` (the kept path in `a`); the reason why not, or null.
const char* get_conversion(std::string_view text, plan::Arena& a, plan::Conversion& c);

} // namespace manifest
