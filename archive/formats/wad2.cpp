// Placeholder until the format is written.
#include "archive/formats/format.h"
namespace formats {
static void header(CVeskFiles& v) { v.VeskfInfo.set = 0; }
static bool entry(CVeskFiles&, std::uint32_t) { return false; }
const FormatSteps wad2_steps = {header, nullptr, entry};
}
