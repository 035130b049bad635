// The view's state and its parts: the frame and keys (view.cpp), the hex rows (view_hex.cpp), the text rows
// (view_text.cpp), the search (view_find.cpp) and what the bytes hold (view_content.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/picture.h"
#include "main/view_bytes.h"

namespace view {

// The screen, columns and rows from 1: the title border on row 1, the entry's bytes on rows 2 to 23, the
// status border on row 24 and the message line on row 25.
inline constexpr int kTitleRow = 1;
inline constexpr int kFirstRow = 2;
inline constexpr int kPageRows = 22;
inline constexpr int kStatusRow = 24;
inline constexpr int kInfoRow = 25;
inline constexpr int kTextColumn = 2;
inline constexpr std::size_t kTextWidth = 78; // columns 2 to 79

// What the entry's bytes hold, as far as the view can tell without guessing.
enum class Kind { Data, Text, Picture, Sound, Marker };
// What the screen shows: the bytes in hex, as text, or what they hold.
enum class Mode { Hex, Text, Content };

// What the content view shows: a picture (palette indices and their colours), a sound's level graph, or
// the lumps of a map.
struct Content {
    std::string_view what;            // the content layer's name of the kind ("doom picture", ...)
    con::Picture picture;             // its spans view `pixels` and `opaque`
    std::vector<std::uint8_t> pixels; // picture.width x picture.height indices, row by row
    std::vector<std::uint8_t> opaque; // one byte a pixel, 0 where it is transparent; empty: all opaque
    bool has_offsets = false;         // a Doom picture's offsets
    int left = 0, top = 0;
    std::array<char, 64> palette_source{};
    // A sound: its rate, form and samples, and the loudest sample of each of 78 stretches (0 to 4).
    std::uint32_t rate = 0, samples = 0;
    unsigned bits = 8, channels = 1;
    std::array<std::uint8_t, kTextWidth> levels{};
    // A map marker: the lumps behind it, their names and sizes.
    struct Lump {
        std::string name;
        std::uint32_t size = 0;
    };
    std::vector<Lump> lumps;
};

struct State {
    EntryBytes bytes;
    std::uint32_t number = 0; // the entry's number, from 1
    Kind kind = Kind::Data;
    Mode mode = Mode::Hex;
    bool utf8 = false; // its text reads as UTF-8 (else code page 437)
    int rows = kPageRows;
    std::uint64_t hex_top = 0;  // the first byte on the screen: a row's start, a multiple of 16
    std::uint64_t text_top = 0; // the first byte of the top text row
    // The last search: the text typed, the bytes looked for and where they were found.
    std::array<char, 68> typed{};
    std::size_t typed_len = 0;
    std::array<std::uint8_t, 68> needle{};
    std::size_t needle_len = 0;
    std::optional<std::uint64_t> found;
    Content content;
};

// The message line: `text`, and what the view cannot show (bytes past the archive's end, packed data that
// fail).
void write_info(const State& st, const char* text);
// Hex: draws the page at hex_top; moves by a key (scan code). A found place shows highlighted.
void draw_hex(State& st);
void hex_key(State& st, char scan);
// Text: whether the first bytes read as text (and as UTF-8); draws the page; moves by a key.
bool reads_as_text(EntryBytes& bytes, bool& utf8);
void draw_text(State& st);
void text_key(State& st, char scan);
// The text row that holds byte `at`: where it begins.
std::uint64_t text_row_holding(State& st, std::uint64_t at);

// The place of the needle from `from` on to the end, then from the start round to `from`.
std::optional<std::uint64_t> find_bytes(EntryBytes& bytes, std::span<const std::uint8_t> needle,
                                        std::uint64_t from);
// A typed search text as the bytes it looks for: hex pairs ("ff d8 ff", "0x1a") or the text itself.
std::size_t needle_of(std::span<const char> typed, std::span<std::uint8_t> out);

// What the bytes hold (FileRec describes the entry; ReadRec may be called), and its screen.
Kind content_kind(State& st);
void draw_content(State& st);

} // namespace view
