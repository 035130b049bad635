// Minimal console: the screen model and a plain transcript. (To be replaced by the full console.)
#include "console/console.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace con {
namespace {

std::array<std::array<unsigned char, kCols>, kRows> cells{};
int cx = 1, cy = kRows;
bool attached = false;
bool finished = false;
bool any_line = false;
std::string out;

void emit_row(int y) {
    int end = kCols;
    while (end > 0 && (cells[y - 1][end - 1] == ' ' || cells[y - 1][end - 1] == 0)) --end;
    if (end == 0 && !any_line) return;
    any_line = true;
    for (int x = 0; x < end; ++x) {
        unsigned char c = cells[y - 1][x];
        if (c == 0) c = ' ';
        if (c < 0x80) out.push_back(static_cast<char>(c));
        else out.push_back('?');
    }
    out.push_back('\n');
    if (out.size() > 65536) flush();
}

void scroll() {
    if (attached) emit_row(1);
    for (int y = 0; y < kRows - 1; ++y) cells[y] = cells[y + 1];
    cells[kRows - 1].fill(' ');
}

void newline() {
    cx = 1;
    if (cy == kRows) scroll();
    else ++cy;
}

} // namespace

void init() {
    for (auto& r : cells) r.fill(' ');
    attached = true;
    std::atexit(finish);
}

void write(const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '\n': newline(); break;
        case '\r': cx = 1; break;
        case '\b': if (cx > 1) --cx; break;
        case '\a': break;
        case '\t': do { write(" ", 1); } while ((cx - 1) % 8 != 0); break;
        default:
            cells[cy - 1][cx - 1] = c;
            if (++cx > kCols) newline();
        }
    }
}
void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }

void printf(const char* fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    write(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}
void putch(char c) { write(&c, 1); }
void gotoxy(int x, int y) {
    cx = x < 1 ? 1 : (x > kCols ? kCols : x);
    cy = y < 1 ? 1 : (y > kRows ? kRows : y);
}
int wherex() { return cx; }
int wherey() { return cy; }
void clrscr() {
    if (attached) for (int y = 1; y <= kRows; ++y) emit_row(y);
    for (auto& r : cells) r.fill(' ');
    cx = cy = 1;
}
bool kbhit() { return false; }
int getch() { return 27; }
void keyboard_begin() {}
void keyboard_end() {}
void flush() {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t w = ::write(1, out.data() + done, out.size() - done);
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    out.clear();
}
void finish() {
    if (!attached || finished) return;
    finished = true;
    int last = 0;
    for (int y = 1; y <= kRows; ++y) {
        for (unsigned char c : cells[y - 1]) if (c != ' ' && c != 0) last = y;
    }
    for (int y = 1; y <= last; ++y) emit_row(y);
    flush();
}
void exit(int code) {
    finish();
    std::exit(code);
}
void reset() {
    for (auto& r : cells) r.fill(' ');
    cx = 1;
    cy = kRows;
    attached = false;
}
std::string row_text(int y) {
    int end = kCols;
    while (end > 0 && (cells[y - 1][end - 1] == ' ' || cells[y - 1][end - 1] == 0)) --end;
    return std::string(reinterpret_cast<const char*>(cells[y - 1].data()), static_cast<std::size_t>(end));
}

} // namespace con
