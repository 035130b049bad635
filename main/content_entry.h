// What P and R need to convert one entry: the conversion options, the entry's bytes, what the content
// layer needs to know of its place (the archive's family, its namespace, its WAD2/WAD3 type), and the
// palette its pictures are shown in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archive/veskfs.h"
#include "content/kind.h"
#include "content/picture.h"

namespace plain_commands::detail {

// --png, --wav or --mid (one of them), and --palette FILE.
struct Conversion {
    content::Converted to = content::Converted::Raw;
    const char* palette_file = nullptr;
};

// The options after P's or R's operands; reports a wrong one and gives kUsage, else kOk.
int parse_conversion(const char* archive, const char* word, std::span<char* const> words, Conversion& c);

// --palette FILE: a palette file (768 bytes a palette), or an archive holding one; false when it is neither,
// which is reported.
bool user_palette(const char* archive, const char* file, content::Palette& out);

// The bytes of the entry that FileRec describes, as P writes them (unpacked); false with errno set.
bool entry_bytes(const CVeskFiles& v, std::vector<std::uint8_t>& out);

// Entry n (from 0) with what decides its kind, and the archive's palette where it has one. Reads the whole
// directory (a Doom WAD's namespaces need it), then entry n again into FileRec.
struct EntryPlace {
    std::string name;
    content::EntryContext context;
    std::vector<std::uint8_t> bytes;
    content::Palette palette;
};
// False when an entry cannot be read; the report is made.
bool place_entry(CVeskFiles& v, const char* archive, std::uint32_t n, const Conversion& c, EntryPlace& out);

// What the conversion makes of a kind, for the reports: "a picture", "a sound", "music".
const char* converted_name(content::Converted to);

} // namespace plain_commands::detail
