// The content view's screen: a picture's size, offsets and palette (and the picture itself on a
// terminal), a sound's form and level graph, a map's lumps.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "console/console.h"
#include "main/view_parts.h"

namespace view {
namespace {

// A level of 0 to 4 as code page 437 shading: blank, light, medium, dark, full.
constexpr std::array<char, 5> kShades = {' ', '\xB0', '\xB1', '\xB2', '\xDB'};

void line(int row, const char* text) {
    // 78 characters from column 2 end at column 79, inside the screen.
    con::gotoxy(kTextColumn, row);
    con::printf("%.78s", text);
}

// The kind's name with a capital.
std::array<char, 32> title(std::string_view what) {
    std::array<char, 32> t{};
    std::snprintf(t.data(), t.size(), "%.*s", static_cast<int>(what.size()), what.data());
    // The cast keeps a char above 127 from reaching toupper as a negative value; for an empty name
    // t[0] is 0 and stays so.
    t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    return t;
}

void draw_picture(const State& st) {
    const Content& c = st.content;
    std::array<char, 128> text{};
    if (c.has_offsets)
        std::snprintf(text.data(), text.size(), "%d x %d, offsets %d, %d, palette: %s", c.picture.width,
                      c.picture.height, c.left, c.top, c.palette_source.data());
    else
        std::snprintf(text.data(), text.size(), "%d x %d, palette: %s", c.picture.width, c.picture.height,
                      c.palette_source.data());
    std::array<char, 192> first{};
    std::snprintf(first.data(), first.size(), "%s, %s", title(c.what).data(), text.data());
    line(kFirstRow, first.data());
    if (!con::draws_pictures())
        line(kFirstRow + 1, "The picture is not drawn here: the output is no terminal.");
    write_info(st, text.data());
    // The pointer leads into st.content, so show() calls show_picture(nullptr) before its State
    // goes away.
    con::show_picture(&c.picture);
}

void draw_sound(const State& st) {
    const Content& c = st.content;
    std::array<char, 128> text{};
    // The product is made in 64 bits, as samples times 1000 can pass 32 bits. 16000 samples at
    // 11025 Hz give 1451 ms, shown as 1.451 s; a rate of 0 gives 0 instead of a division by zero.
    const unsigned long ms =
        c.rate == 0 ? 0 : static_cast<unsigned long>(std::uint64_t{c.samples} * 1000 / c.rate);
    std::snprintf(text.data(), text.size(), "%lu Hz, %u-bit, %u channel%s, %lu samples, %lu.%03lu s",
                  static_cast<unsigned long>(c.rate), c.bits, c.channels, c.channels == 1 ? "" : "s",
                  static_cast<unsigned long>(c.samples), ms / 1000, ms % 1000);
    std::array<char, 192> first{};
    std::snprintf(first.data(), first.size(), "%s, %s", title(c.what).data(), text.data());
    line(kFirstRow, first.data());
    con::gotoxy(kTextColumn, kFirstRow + 2);
    // One glyph for each stretch, columns 2 to 79; the min() keeps the index inside kShades.
    for (const std::uint8_t level : c.levels) con::putch(kShades[std::min<std::size_t>(level, 4)]);
    write_info(st, text.data());
}

void draw_map(const State& st) {
    const Content& c = st.content;
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "Map, %zu lumps", c.lumps.size());
    line(kFirstRow, text.data());
    // The heading takes one row, so 22 rows show at most 21 lumps. draw() keeps st.rows at 1 or
    // more, so the difference cannot go negative before the cast.
    const auto shown = std::min<std::size_t>(c.lumps.size(), static_cast<std::size_t>(st.rows - 1));
    for (std::size_t k = 0; k < shown; ++k) {
        con::gotoxy(kTextColumn, kFirstRow + 1 + static_cast<int>(k));
        con::write_glyphs(std::string_view(c.lumps[k].name).substr(0, 16));
        // The name fills at most columns 2 to 17; the size is set right-aligned from column 19,
        // whatever the name's length.
        con::gotoxy(kTextColumn + 17, kFirstRow + 1 + static_cast<int>(k));
        con::printf("%10lu", static_cast<unsigned long>(c.lumps[k].size));
    }
    write_info(st, text.data());
}

} // namespace

// first_mode() and next_mode() choose Mode::Content just for the three kinds named here.
void draw_content(State& st) {
    switch (st.kind) {
    case Kind::Picture: draw_picture(st); break;
    case Kind::Sound: draw_sound(st); break;
    case Kind::Marker: draw_map(st); break;
    default: break;
    }
}

} // namespace view
