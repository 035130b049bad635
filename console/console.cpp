// The console operations: the one screen model, the renderer chosen for standard output, and the keyboard.
#include "console/console.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <type_traits>
#include <unistd.h>

#include "console/cp437.h"
#include "console/input.h"
#include "console/picture.h"
#include "console/plain.h"
#include "console/render.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace con {
namespace {

// A terminal follows the model at most this often while output streams; flush() and key reads draw at once.
constexpr long long kRedrawMs = 30;
// A key poll that finds nothing twice in a row, with no output in between, waits this long for a key,
// so a polling loop does not spin a core.
constexpr int kIdlePollMs = 10;

constinit Screen screen;
constinit Sink sink;
constinit Glyphs glyphs;
constinit TranscriptRenderer transcript;
constinit TerminalRenderer terminal;
Renderer* renderer = nullptr;
bool live = false; // a real terminal: also redraw by time
bool initialised = false;
bool finished = false;
long long last_render_ms = 0;
unsigned long long version = 0;           // changes with every output call
unsigned long long idle_version = 0;      // the version at the last empty key poll
unsigned long long drawn_version = ~0ULL; // the version the renderer last drew
KeyInput input;

long long coarse_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool take_resize() {
    const bool resumed = term::take_resumed();
    if (!term::take_resized() || renderer != &terminal) return false;
    int cols = kCols;
    int rows = kRows;
    term::size(sink.fd(), cols, rows);
    if (resumed)
        terminal.resume(cols, rows);
    else
        terminal.resize(cols, rows);
    return true;
}

void render() {
    if (renderer == nullptr) return;
    // A key poll loop flushes often: draw only when the model changed or the terminal did.
    if (take_resize() || version != drawn_version) renderer->refresh(screen);
    drawn_version = version;
    sink.flush();
    last_render_ms = coarse_ms();
}

// Keeps a terminal no more than kRedrawMs behind the model, at the cost of one clock read per call.
inline void tick() {
    if (live && coarse_ms() - last_render_ms >= kRedrawMs) render();
}

void attach(Renderer* r) {
    renderer = r;
    drawn_version = ~0ULL;
    screen.set_observer(r);
    finished = false;
}

// A terminating signal ends the program without its exit functions: the transcript still gets the final
// screen, as a terminal would have shown it. Runs inside the signal handler, so it only reads the model and
// writes through the sink (memcpy and write). A signal that lands while the sink hands a block to the
// system may cost that block.
void finish_on_signal() {
    if (finished || renderer != &transcript) return;
    finished = true;
    transcript.finish(screen);
    sink.flush();
}

} // namespace

void init() {
    if (initialised) return;
    initialised = true;
    plain::open_standard_descriptors();
    term::install_signals();
    glyphs.set(term::locale_is_cp437() ? Glyphs::Encoding::Cp437 : Glyphs::Encoding::Utf8);
    sink.attach_fd(STDOUT_FILENO);
    if (::isatty(STDOUT_FILENO) != 0) {
        int cols = kCols;
        int rows = kRows;
        term::size(STDOUT_FILENO, cols, rows);
        terminal.attach(&sink, &glyphs, cols, rows);
        terminal.set_colours(colours_of(std::getenv("COLORTERM"), std::getenv("TERM")));
        attach(&terminal);
        live = true;
    } else {
        transcript.attach(&sink, &glyphs);
        attach(&transcript);
        term::set_final_output_hook(finish_on_signal);
    }
    input.use_fd(STDIN_FILENO, ::isatty(STDIN_FILENO) != 0);
    input.set_wake_handler(render);
    std::atexit(finish);
}

void write(const char* bytes, std::size_t n) {
    screen.write(bytes, n);
    ++version;
    tick();
}

void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }

std::size_t next_text_char(std::string_view text) {
    char32_t cp = 0;
    return text_char(text, cp);
}

std::size_t text_cells(std::string_view text) {
    std::size_t cells = 0;
    for (std::size_t i = 0; i < text.size(); ++cells) i += next_text_char(text.substr(i));
    return cells;
}

void write_text(std::string_view text) {
    screen.write_text(text.data(), text.size());
    ++version;
    tick();
}

void write_glyphs(std::string_view bytes) {
    screen.write_glyphs(bytes.data(), bytes.size());
    ++version;
    tick();
}

void printf(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf) {
        write(buf, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        // Longer than the stack buffer (a long name in a message): format once more into the heap.
        std::string big(static_cast<std::size_t>(n) + 1, '\0');
        const int m = std::vsnprintf(big.data(), big.size(), fmt, again);
        if (m >= 0)
            write(big.data(),
                  static_cast<std::size_t>(m) < big.size() ? static_cast<std::size_t>(m) : big.size() - 1);
    }
    va_end(again);
}

void putch(char c) { write(&c, 1); }

void gotoxy(int x, int y) {
    screen.gotoxy(x, y);
    ++version;
}

int wherex() { return screen.x(); }
int wherey() { return screen.y(); }

void clrscr() {
    screen.clear();
    ++version;
    if (renderer == &terminal) term::set_exit_sequence(terminal.exit_sequence());
    tick();
}

void leave_full_screen() {
    if (renderer != &terminal || !terminal.full_screen()) return;
    term::set_exit_sequence({});
    terminal.leave_full_screen();
    screen.mark_bottom_row_stale();
    ++version;
    render();
}

static_assert(std::is_same_v<decltype(SavedRow::cells), Screen::Row>, "a saved row holds the screen's cells");

SavedRow save_row(int y) {
    SavedRow saved;
    saved.y = std::clamp(y, 1, kRows);
    saved.cells = screen.row(saved.y);
    saved.cursor_x = screen.x();
    saved.cursor_y = screen.y();
    return saved;
}

void restore_row(const SavedRow& saved) {
    screen.set_row(saved.y, saved.cells);
    screen.gotoxy(saved.cursor_x, saved.cursor_y);
    ++version;
    tick();
}

void highlight(int y, int x_from, int x_to) {
    screen.set_highlight(y, x_from, x_to);
    ++version;
}

void focus(int y, int x_from, int x_to) {
    screen.set_focus(y, x_from, x_to);
    ++version;
}

void highlight_off() {
    screen.clear_highlight();
    ++version;
}

int rows_in_view() { return renderer == &terminal ? terminal.rows_in_view() : kRows - 2; }

void show_picture(const Picture* picture) {
    if (renderer != &terminal) return;
    terminal.set_picture(picture);
    ++version;
}

bool draws_pictures() { return renderer == &terminal && terminal.full_screen(); }

bool keys_without_screen() { return initialised && renderer == &transcript && ::isatty(STDIN_FILENO) != 0; }

bool kbhit() {
    flush();
    const int wait = version == idle_version ? kIdlePollMs : 0;
    const bool hit = input.ready(wait);
    idle_version = hit ? version - 1 : version;
    return hit;
}

int getch() {
    flush();
    const int key = input.get();
    // The wait for a key is no time the terminal fell behind: the answer to this key goes out in one write.
    last_render_ms = coarse_ms();
    return key;
}

void keyboard_begin() { term::raw_begin(); }
void keyboard_end() { term::raw_end(); }

void flush() { render(); }

void finish() {
    if (finished) return;
    term::set_final_output_hook(nullptr);
    finished = true;
    if (renderer != nullptr) {
        take_resize();
        renderer->finish(screen);
        sink.flush();
    }
    term::set_exit_sequence({});
    term::raw_end();
    // Anything written after the end only changes the model.
    screen.set_observer(nullptr);
    renderer = nullptr;
    live = false;
}

void exit(int code) {
    finish();
    std::exit(code);
}

void reset() {
    screen.reset();
    renderer = nullptr;
    live = false;
    finished = false;
    sink.detach();
    input.use_bytes({});
}

std::string row_text(int y) {
    const Screen::Row& r = screen.row(y < 1 ? 1 : (y > kRows ? kRows : y));
    std::string out;
    for (int x = 0; x < Screen::length(r); ++x) {
        const Cell c = r[static_cast<std::size_t>(x)];
        if (!is_typed(c)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char u[4];
        out.append(u, utf8_encode(typed_codepoint(c), u));
    }
    return out;
}

void attach_for_test(TestRenderer kind, std::string* out, int cols, int rows, bool cp437) {
    reset();
    glyphs.set(cp437 ? Glyphs::Encoding::Cp437 : Glyphs::Encoding::Utf8);
    sink.attach_string(out);
    if (kind == TestRenderer::Transcript) {
        transcript.attach(&sink, &glyphs);
        attach(&transcript);
    } else {
        terminal.attach(&sink, &glyphs, cols, rows);
        attach(&terminal);
    }
}

void attach_for_test(TestRenderer kind, int fd, int cols, int rows) {
    std::string* none = nullptr;
    attach_for_test(kind, none, cols, rows, false);
    sink.attach_fd(fd);
    live = kind == TestRenderer::Terminal;
}

void set_colours_for_test(Colours colours) { terminal.set_colours(colours); }

void resize_for_test(int cols, int rows) {
    if (renderer == &terminal) terminal.resize(cols, rows);
    drawn_version = ~0ULL;
}

void resume_for_test(int cols, int rows) {
    if (renderer == &terminal) terminal.resume(cols, rows);
    drawn_version = ~0ULL;
}

void feed_keys(std::string_view bytes) { input.use_bytes(bytes); }

} // namespace con
