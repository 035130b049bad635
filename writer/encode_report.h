// What encoding a PNG or WAV into an entry changed, said on standard error for R and B alike.
#pragma once

#include "content/convert.h"

namespace pack {

// One line a change, "WHO: FILE: ...": pixels moved to the palette, channels mixed, samples narrowed, the
// rate halved.
void tell_encoded(const char* who, const char* file, const content::Encoded& e);

} // namespace pack
