// Name matching: a pattern is a plain name or a name with one star at its start or at its end.
#pragma once

#include <string_view>

namespace matching {

// True when `name` equals `pattern`, ends in what follows a leading star, or begins with what precedes a
// trailing star. Bytes are compared exactly; callers settle case by upper-casing both sides.
bool matches(std::string_view pattern, std::string_view name);

} // namespace matching
