// The transcript renderer: standard output is not a terminal. Plain lines without any escape sequence, each
// row written once when it leaves the screen, and the final screen at the end.
#include "console/render.h"

namespace con {

// ---- Transcript ----

void TranscriptRenderer::attach(Sink* sink, const Glyphs* glyphs) {
    sink_ = sink;
    glyphs_ = glyphs;
    started_ = false;
}

void TranscriptRenderer::emit(const Screen::Row& r) {
    const int len = Screen::length(r);
    if (len == 0 && !started_) return;
    started_ = true;
    // One row is at most 80 glyphs of 4 bytes and the newline.
    std::array<char, kCols * 4 + 1> line;
    std::size_t n = 0;
    for (int x = 0; x < len; ++x) {
        const Glyph g = (*glyphs_)[r[static_cast<std::size_t>(x)]];
        for (char c : g.view()) line[n++] = c;
    }
    line[n++] = '\n';
    sink_->put(line.data(), n);
}

void TranscriptRenderer::emit_screen(const Screen& s) {
    const int last = s.last_nonblank_row();
    for (int y = 1; y <= last; ++y) emit(s.row(y));
}

} // namespace con
