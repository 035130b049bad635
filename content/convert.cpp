#include "content/convert.h"

#include "content/doom_picture.h"
#include "content/miptex.h"
#include "content/mus.h"
#include "content/raw_picture.h"

namespace content {

bool Converter::decode_as(Kind kind, const EntryContext& entry, Bytes bytes, Decoded& out) {
    switch (kind) {
    case Kind::DoomPicture: return decode_doom_picture(bytes, out.picture);
    case Kind::Flat: return decode_flat(bytes, entry.place.space == Namespace::Flats, out.picture);
    case Kind::RawScreen: return decode_raw_screen(bytes, out.picture);
    case Kind::Palettes: return decode_palette_sheet(bytes, out.sheet);
    case Kind::Colormap: return decode_colormap(bytes, out.picture);
    case Kind::QuakePicture: return decode_quake_picture(bytes, out.picture);
    case Kind::Conchars: return decode_conchars(bytes, out.picture);
    case Kind::Miptex2: return decode_miptex(bytes, Miptex::Wad2, out.picture);
    case Kind::Miptex3: return decode_miptex(bytes, Miptex::Wad3, out.picture);
    case Kind::DoomSound: return decode_doom_sound(bytes, out.sound);
    case Kind::Voc: return decode_voc(bytes, out.sound);
    case Kind::Mus: return mus_to_midi(bytes, out.midi);
    case Kind::Wav:
    case Kind::Midi:
    case Kind::Png: return true; // already in the converted form
    case Kind::Data: return false;
    }
    return false;
}

Kind Converter::decode(const EntryContext& entry, Bytes bytes, Decoded& out) {
    const Candidates c = candidates(entry, bytes);
    for (int k = 0; k < c.count; ++k) {
        if (decode_as(c.kinds[k], entry, bytes, out)) return out.kind = c.kinds[k];
    }
    return out.kind = Kind::Data;
}

Kind Converter::convert(const EntryContext& entry, Bytes bytes, const Palette& palette,
                        std::vector<std::uint8_t>& out) {
    out.clear();
    const Kind kind = decode(entry, bytes, decoded_);
    bool ok = true;
    switch (kind) {
    case Kind::Data: break;
    case Kind::Wav:
    case Kind::Midi:
    case Kind::Png: out.assign(bytes.begin(), bytes.end()); break;
    case Kind::Palettes: ok = png_.write(decoded_.sheet, out); break;
    case Kind::DoomSound:
    case Kind::Voc: write_wav(decoded_.sound, out); break;
    case Kind::Mus: out.swap(decoded_.midi); break;
    default: {
        const Picture& pic = decoded_.picture;
        ok = png_.write(pic, pic.has_palette ? pic.palette : palette, out);
        break;
    }
    }
    if (!ok) {
        out.clear();
        return Kind::Data;
    }
    return kind;
}

bool Converter::encode_again(std::vector<std::uint8_t>& out) {
    const Picture& pic = decoded_.picture;
    switch (decoded_.kind) {
    case Kind::DoomPicture: encode_doom_picture(pic, out); return true;
    case Kind::Flat: return encode_flat(pic, out);
    case Kind::RawScreen: out.assign(pic.index.begin(), pic.index.end()); return true;
    case Kind::QuakePicture: encode_quake_picture(pic, out); return true;
    case Kind::DoomSound: {
        Fitted fitted;
        encode_doom_sound(decoded_.sound, out, fitted);
        return true;
    }
    default: return false;
    }
}

bool Converter::encode(Kind kind, Bytes file, const Palette& palette, std::vector<std::uint8_t>& out,
                       Encoded& report, std::string& why, bool own) {
    report = Encoded{};
    switch (kind) {
    case Kind::Png:
    case Kind::Wav: out.assign(file.begin(), file.end()); return true;
    case Kind::DoomSound:
        if (!read_wav(file, decoded_.sound, why)) return false;
        encode_doom_sound(decoded_.sound, out, report.sound);
        return true;
    case Kind::DoomPicture:
    case Kind::Flat:
    case Kind::RawScreen:
    case Kind::QuakePicture: break;
    default:
        why = "an entry of this kind (" + std::string(kind_name(kind)) + ") is not made from a file";
        return false;
    }
    if (!read_png(file, image_, why)) return false;
    Picture& pic = decoded_.picture;
    if (own && image_.indexed) {
        own_.rgb = image_.palette;
        own_.from = PaletteFrom::Entry;
    }
    quantise(image_, own && image_.indexed ? own_ : palette, pic, report.colours);
    if (kind == Kind::DoomPicture) {
        encode_doom_picture(pic, out);
    } else if (kind == Kind::QuakePicture) {
        encode_quake_picture(pic, out);
    } else if (kind == Kind::RawScreen) {
        if (pic.width != 320 || pic.height != 200) return why = "a screen is 320 x 200", false;
        out.assign(pic.index.begin(), pic.index.end());
    } else if (!encode_flat(pic, out)) {
        return why = "a flat is 64 x 64, 64 x 65, 64 x 128 or 128 x 128", false;
    }
    return true;
}

} // namespace content
