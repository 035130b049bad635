/*
 * Turns the bytes of an archive entry into a PNG, WAV or MIDI file, and a PNG or WAV back into an
 * entry's bytes. Going out, the candidate kinds are tried in order until one decodes, and the
 * member of decoded_ that belongs to that kind goes to its writer. Coming back, a PNG is read into
 * image_, matched to a palette in decoded_.picture and handed to the encoder of the wanted kind.
 * Both directions work in decoded_, so a later call may overwrite what an earlier one left there.
 */
#include "content/convert.h"

#include <algorithm>

#include "content/doom_picture.h"
#include "content/miptex.h"
#include "content/mus.h"
#include "content/raw_picture.h"

namespace content {

// Fills the one member of `out` that belongs to `kind` and leaves out.kind alone; decode sets that
// once a decoder has succeeded.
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
    case Kind::Picture3: return decode_picture3(bytes, out.picture);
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
    // A candidate that fails may have written part of `out` before the next is tried, so only the
    // member that the returned kind names is meaningful.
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
    // Hands the MIDI bytes over without a copy; decoded_.midi gets the emptied buffer of `out` in
    // exchange.
    case Kind::Mus: out.swap(decoded_.midi); break;
    default: {
        const Picture& pic = decoded_.picture;
        // A palette decoded with the picture wins over the caller's, because the indices were
        // stored against it.
        ok = png_.write(pic, pic.has_palette ? pic.palette : palette, out);
        break;
    }
    }
    if (!ok) {
        // A failed PNG write may leave some bytes behind, and Kind::Data promises an empty `out`.
        out.clear();
        return Kind::Data;
    }
    return kind;
}

// Call this after convert and before the next encode: encode replaces the picture, sound or sheet
// in decoded_ but does not touch decoded_.kind, which picks the encoder here.
bool Converter::encode_again(std::vector<std::uint8_t>& out) {
    const Picture& pic = decoded_.picture;
    switch (decoded_.kind) {
    case Kind::DoomPicture: encode_doom_picture(pic, out); return true;
    case Kind::Flat: return encode_flat(pic, out);
    case Kind::RawScreen: out.assign(pic.index.begin(), pic.index.end()); return true;
    case Kind::QuakePicture: encode_quake_picture(pic, out); return true;
    case Kind::Colormap: return encode_colormap(pic, -1, out);
    case Kind::Palettes: {
        std::string why;
        return encode_palette_sheet(decoded_.sheet, out, why);
    }
    case Kind::DoomSound: {
        Fitted fitted;
        encode_doom_sound(decoded_.sound, out, fitted);
        return true;
    }
    default: return false;
    }
}

namespace {

// A PNG's colours as a swatch sheet's.
void sheet_of(const PngImage& image, RgbPicture& sheet) {
    sheet.width = image.width;
    sheet.height = image.height;
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    sheet.rgb.resize(pixels * 3);
    for (std::size_t k = 0; k < pixels; ++k) {
        // An index selects three palette bytes, so index 5 starts at byte 15; otherwise a pixel is
        // four bytes, of which the alpha is dropped.
        const std::uint8_t* from = image.indexed ? image.palette.data() + 3 * std::size_t{image.index[k]}
                                                 : image.rgba.data() + 4 * k;
        std::copy_n(from, 3, sheet.rgb.data() + 3 * k);
    }
}

bool carries_palette(Kind kind) { return kind == Kind::Miptex3 || kind == Kind::Picture3; }

// The 16-byte name field of a texture: the stored one, else the entry's name.
std::string_view texture_name(const Like& like) {
    // All sixteen stored bytes are kept, including any after the name's end. The view borrows from
    // `like`, whose bytes must stay in place until the texture is encoded.
    if (like.stored.size() >= 16) return {reinterpret_cast<const char*>(like.stored.data()), 16};
    return like.name;
}

} // namespace

bool Converter::encode(Kind kind, Bytes file, const Palette& palette, std::vector<std::uint8_t>& out,
                       Encoded& report, std::string& why, bool own, const Like& like) {
    // Starts from an empty report, so that nothing counted for an earlier file is told of this
    // one.
    report = Encoded{};
    switch (kind) {
    case Kind::Png:
    case Kind::Wav: out.assign(file.begin(), file.end()); return true;
    case Kind::DoomSound:
        if (!read_wav(file, decoded_.sound, why)) return false;
        encode_doom_sound(decoded_.sound, out, report.sound);
        return true;
    case Kind::Palettes:
        if (!read_png(file, image_, why, !own)) return false;
        sheet_of(image_, decoded_.sheet);
        return encode_palette_sheet(decoded_.sheet, out, why);
    case Kind::DoomPicture:
    case Kind::Flat:
    case Kind::RawScreen:
    case Kind::Colormap:
    case Kind::QuakePicture:
    case Kind::Miptex2:
    case Kind::Miptex3:
    case Kind::Picture3:
        return read_png(file, image_, why, !own) &&
               encode_picture(kind, palette, out, report, why, own, like);
    // Data, Conchars, Voc, Mus and Midi end here.
    default:
        why = "an entry of this kind (" + std::string(kind_name(kind)) + ") is not made from a file";
        return false;
    }
}

bool Converter::encode_picture(Kind kind, const Palette& palette, std::vector<std::uint8_t>& out,
                               Encoded& report, std::string& why, bool own, const Like& like) {
    Picture& pic = decoded_.picture;
    const Palette* target = &palette;
    if ((own || carries_palette(kind)) && image_.indexed) {
        own_.rgb = image_.palette;
        own_.from = PaletteFrom::Entry;
        // The stored entry is decoded only for its palette; `pic` refers to decoded_.picture, so
        // has_palette can be read only after decode_as has run. The palette is copied to own_
        // because quantise is about to write to `pic` while reading its target.
        target = &own_;
    } else if (carries_palette(kind) && !like.stored.empty() && decode_as(kind, {}, like.stored, decoded_) &&
               pic.has_palette) {
        own_ = pic.palette;
        target = &own_;
    }
    quantise(image_, *target, pic, report.colours);
    switch (kind) {
    case Kind::DoomPicture: encode_doom_picture(pic, out); return true;
    case Kind::QuakePicture: encode_quake_picture(pic, out); return true;
    case Kind::Picture3: encode_picture3(pic, *target, out); return true;
    case Kind::RawScreen:
        if (pic.width != 320 || pic.height != 200) return why = "a screen is 320 x 200", false;
        out.assign(pic.index.begin(), pic.index.end());
        return true;
    case Kind::Colormap: {
        // A remainder of 1 means one byte follows whole rows of 256: 8705 bytes are 34 rows and
        // that byte. An empty `stored` leaves remainder 0, so back() is not called on it.
        const int trailer = like.stored.size() % 256 == 1 ? like.stored.back() : -1;
        if (encode_colormap(pic, trailer, out)) return true;
        return why = "a colour map is 256 pixels wide and at most 256 high", false;
    }
    case Kind::Miptex2:
    case Kind::Miptex3:
        report.mips = true;
        if (encode_miptex(pic, kind == Kind::Miptex3 ? Miptex::Wad3 : Miptex::Wad2, texture_name(like),
                          *target, out))
            return true;
        return why = "a texture's width and height are multiples of 8", false;
    // Only Flat gets here, as encode passes on no other kind without a case above.
    default:
        if (encode_flat(pic, out)) return true;
        return why = "a flat is 64 x 64, 64 x 65, 64 x 128 or 128 x 128", false;
    }
}

} // namespace content
