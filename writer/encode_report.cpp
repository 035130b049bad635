/*
 * Turns the flags and counts an encoding left behind into warnings, each tested on its own, so one
 * sound can give several lines and an unaltered one none.
 */
#include "writer/encode_report.h"

#include "console/plain.h"

namespace pack {

void tell_encoded(const char* who, const char* file, const content::Encoded& e) {
    namespace plain = con::plain;
    if (e.colours.moved != 0)
        plain::error_line("%s: %s: %llu pixels are not in the palette: each took its nearest colour", who,
                          file, static_cast<unsigned long long>(e.colours.moved));
    if (e.mips) plain::error_line("%s: %s: its three smaller mip levels were made anew from it", who, file);
    if (e.sound.mixed) plain::error_line("%s: %s: its channels were mixed into one", who, file);
    if (e.sound.narrowed) plain::error_line("%s: %s: its 16-bit samples were cut to 8 bits", who, file);
    // The rate told is the one before halving: 96000 Hz is named, though one halving brings it to
    // 48000.
    if (e.sound.resampled)
        plain::error_line("%s: %s: its rate of %lu Hz was halved until it fit 65535 Hz", who, file,
                          static_cast<unsigned long>(e.sound.from_rate));
}

} // namespace pack
