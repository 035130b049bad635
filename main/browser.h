// The browser's page: the state that the key loop (browser.cpp) and the drawing (browser_page.cpp) share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "archive/veskfs.h"

namespace browser {

inline constexpr std::uint32_t kPageRows = 22; // entries to a page

struct s_PageData {
    // The whole stored name, so that Enter extracts what the archive holds even when the line can show
    // only the name's last 55 characters.
    std::array<char, CVeskFiles::kNameSize> name;
    std::uint32_t offset;
    std::uint32_t size;
    std::uint16_t typed_len;       // the leading bytes of the name that are the user's own text
    CVeskFiles::s_Packing packing; // how its bytes are stored, for Enter to unpack them
    std::uint32_t long_len;        // a stored name longer than `name` holds: its length (FileRec.long_len)
    std::uint32_t long_at;
};

extern std::array<s_PageData, kPageRows>
    PageData;                   // the entries of the page on the screen, slot k on row k + 2
extern std::uint32_t page;      // the page on the screen, from 0
extern std::uint32_t pages;     // the last page's number: the page count less one
extern std::uint32_t selected;  // the highlighted entry, from 1 (0: none, an empty directory)
extern std::int16_t move_point; // the key just handled moved the highlight
extern std::int16_t move_page;  // the key just handled changed the page
extern std::int16_t quit;       // Esc or q was pressed

// The part of an entry's name that a field of `width` cells shows: a name longer than its field keeps its
// last characters, where the file's own name is. The base name that begins a default name is the user's own
// text and shows its own characters; every byte the archive stores shows its code page 437 glyph, so that no
// stored name can move the rest of the screen.
struct ShownName {
    std::string_view typed;
    std::string_view stored;
    std::size_t cells; // at most the field's width
};
ShownName shown_name(const s_PageData& entry, std::size_t width);
// Writes the name at the cursor.
void write_name(const ShownName& shown);

inline std::uint32_t files_count() { return veskf.VeskfInfo.files_count; }

// FileRec takes the entry of the page buffer, for the archive object to extract or read it.
void to_file_rec(const s_PageData& entry);

// The next key of the table: an extended key as its scan code, and the pager keys j, k, Space and b as the
// keys they stand for (Down, Up, PgDn, PgUp); other keys are passed over.
char read_key(std::span<const char> table);

// Reads the entries of page `page` into PageData.
void get_one_page();
// Rows 1 to 24 without the entries: the borders, the format's name, the column heads and the status line.
void write_frame();
// The entries of PageData, blanks below the last one, the page number and the highlight.
void write_page();
// The highlight of `selected` and its number.
void new_point();

} // namespace browser
