// What a file's name and bytes say of the entry B of a folder (or A) makes of it: the extension that is
// no part of its name, the form it is in (stored, or a PNG or WAV to be encoded), and in a texture WAD the
// entry's type byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "content/kind.h"
#include "content/namespaces.h"
#include "plan/plan.h"

namespace pack {

bool same_text(std::string_view a, std::string_view b); // without regard to ASCII case

enum class Form : std::uint8_t { Stored, Png, Wav };

// The form a file's extension names, that extension dropped from `file`: .lmp, .bin, .raw, .txt and .mid
// are stored as they are (engines play a MIDI lump), .png and .wav are encoded.
Form drop_extension(std::string_view& file);

// The kind a Doom WAD's file of `form` is encoded to where it lies: a flat in flats/, a colour map in
// colormaps/ (and COLORMAP, and PLAYPAL's palettes, at the root), a PNG stored as it is in hires/, acs/,
// voices/ and voxels/, a Doom picture elsewhere; a WAV a Doom sound. Kind::Data: stored as it is.
content::Kind doom_kind(Form form, content::Namespace space, std::string_view lump);

// Entry `e` takes its bytes from its file encoded into `kind` (none where the kind is Data).
void encode_fresh(plan::Plan& p, plan::Entry& e, content::Kind kind);

// A texture WAD's entry (WAD2, or WAD3 where `wad3`) of the file `name` whose bytes start at `at` in `fd`
// (-1: unknown): its type byte and, for a PNG, the kind it is encoded to; its extension is dropped from
// `name`. The type is what the bytes' layout shows (a mip texture, a Quake picture, a palette), else what
// the extension names (.mip a mip texture, .lmp a picture, the palette by its name), else 0. A PNG becomes
// a mip texture, or a picture where its name ends .lmp.png, or the palette.
struct Texture {
    std::uint8_t type = 0;
    content::Kind encoded = content::Kind::Data;
};
Texture texture_of(std::string& name, bool wad3, int fd, std::uint64_t at, std::uint64_t size);

// The same for the file `path` below the directory `base`, which is opened to read its first bytes.
Texture texture_below(std::string& name, bool wad3, int base, std::string_view path);

} // namespace pack
