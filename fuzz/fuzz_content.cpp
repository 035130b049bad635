// The content layer's decoders and encoders on hostile bytes, one target per group (TOVRAK_FUZZ_CONTENT):
//   0 pictures: the first byte picks the archive family, the namespace and the type byte; whatever decodes
//     goes out as PNG, which must read back to the same picture, and a Doom picture must encode and decode
//     to itself;
//   1 PNG in: a PNG read, quantised to the built-in palette and encoded as a Doom picture, a flat, a
//     colour map, a Quake and a Half-Life picture and both textures, each of which must decode to the
//     quantised picture (a texture to its size), and as a palette sheet, which must decode and encode again
//     to itself;
//   2 sounds: Doom sound, VOC and WAV in; WAV out must read back to the same samples, and a Doom sound made
//     from it must decode;
//   3 music: MUS to MIDI, whose one track must be whole and end with its end event;
//   4 markers: the input's lines as lump names through the namespace scan.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "content/convert.h"
#include "content/doom_picture.h"
#include "content/miptex.h"
#include "content/mus.h"
#include "content/palette.h"
#include "content/raw_picture.h"

using namespace content;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

bool same_picture(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (std::size_t k = 0; k < a.index.size(); ++k) {
        if (a.is_opaque(k) != b.is_opaque(k)) return false;
        if (a.is_opaque(k) && a.index[k] != b.index[k]) return false;
    }
    return true;
}

void pictures(Bytes in) {
    if (in.empty()) return;
    static constexpr Family kFamilies[] = {Family::DoomWad, Family::Wad2, Family::Wad3, Family::Paths};
    static constexpr const char* kNames[] = {"PLAYPAL", "COLORMAP",        "CONCHARS", "gfx/x.lmp",
                                             "TITLE",   "gfx/palette.lmp", "SHOTA0",   "{FENCE"};
    static constexpr int kTypes[] = {'@', 'B', 'C', 'D'};
    const unsigned choice = in[0];
    EntryContext entry{kFamilies[choice & 3], kNames[(choice >> 2) & 7], {}, kTypes[(choice >> 5) & 3]};
    entry.place.space = static_cast<Namespace>((choice >> 7) * 2); // Global or Flats
    const Bytes bytes = in.subspan(1);
    static Converter converter;
    static Decoded decoded;
    std::vector<std::uint8_t> out;
    const Kind kind = converter.decode(entry, bytes, decoded);
    if (kind == Kind::DoomPicture) {
        encode_doom_picture(decoded.picture, out);
        Picture again;
        require(decode_doom_picture(out, again) && same_picture(decoded.picture, again));
    }
    if (converter.convert(entry, bytes, builtin_palette(), out) == Kind::Data || kind == Kind::Palettes ||
        kind == Kind::Png || converted_to(kind) != Converted::Png)
        return;
    PngImage image;
    std::string why;
    require(read_png(out, image, why));
    Picture back;
    Quantised q;
    const Palette& palette = decoded.picture.has_palette ? decoded.picture.palette : builtin_palette();
    quantise(image, palette, back, q);
    if (image.indexed) require(same_picture(decoded.picture, back));
}

void png_in(Bytes in) {
    PngImage image;
    std::string why;
    if (!read_png(in, image, why)) return;
    Picture pic, back;
    Quantised q;
    quantise(image, builtin_palette(), pic, q);
    std::vector<std::uint8_t> out;
    encode_doom_picture(pic, out);
    require(decode_doom_picture(out, back) && same_picture(pic, back));
    encode_quake_picture(pic, out);
    if (decode_quake_picture(out, back))
        for (std::size_t k = 0; k < pic.index.size(); ++k)
            require(!pic.is_opaque(k) || pic.index[k] == kQuakeTransparent || back.index[k] == pic.index[k]);
    if (encode_flat(pic, out)) require(decode_flat(out, true, back) && back.index == pic.index);
    if (encode_colormap(pic, 7, out)) require(decode_colormap(out, back) && back.index == pic.index);
    encode_picture3(pic, builtin_palette(), out);
    require(decode_picture3(out, back) && back.index == pic.index &&
            back.palette.rgb == builtin_palette().rgb);
    for (const Miptex form : {Miptex::Wad2, Miptex::Wad3})
        if (encode_miptex(pic, form, "{FENCE", builtin_palette(), out))
            require(decode_miptex(out, form, back) && back.width == pic.width && back.height == pic.height);
    static Converter converter;
    Encoded report;
    if (converter.encode(Kind::Palettes, in, builtin_palette(), out, report, why)) {
        RgbPicture sheet;
        std::vector<std::uint8_t> again;
        require(decode_palette_sheet(out, sheet) && encode_palette_sheet(sheet, again, why) && again == out);
    }
}

void sounds(Bytes in) {
    Sound s, back;
    std::string why;
    if (!decode_doom_sound(in, s) && !decode_voc(in, s) && !read_wav(in, s, why)) return;
    std::vector<std::uint8_t> wav;
    write_wav(s, wav);
    require(read_wav(wav, back, why) && back.rate == s.rate && back.channels == s.channels &&
            back.u8 == s.u8 && back.s16 == s.s16);
    std::vector<std::uint8_t> lump;
    Fitted fitted;
    encode_doom_sound(s, lump, fitted);
    Sound doom;
    if (le16(lump.data() + 2) >= 1000 && le32(lump.data() + 4) != 0) require(decode_doom_sound(lump, doom));
}

void music(Bytes in) {
    std::vector<std::uint8_t> midi;
    if (!mus_to_midi(in, midi)) return;
    require(midi.size() >= 22 + 3);
    const std::uint32_t track = be32(midi.data() + 18);
    require(track == midi.size() - 22);
    require(midi[midi.size() - 3] == 0xFF && midi[midi.size() - 2] == 0x2F && midi[midi.size() - 1] == 0);
}

void markers(Bytes in) {
    std::vector<std::string_view> names;
    const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        names.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::vector<Placement> places;
    scan_namespaces(names, places);
    require(places.size() == names.size());
    for (std::size_t k = 0; k < places.size(); ++k) require(places[k].map == kNoMap || places[k].map <= k);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes in(data, size);
    switch (TOVRAK_FUZZ_CONTENT) {
    case 0: pictures(in); break;
    case 1: png_in(in); break;
    case 2: sounds(in); break;
    case 3: music(in); break;
    default: markers(in); break;
    }
    return 0;
}
