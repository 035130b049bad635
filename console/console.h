// The text console: an 80 x 25 screen of code page 437 cells with DOS teletype rules, and the keyboard.
//
// Every byte the program shows goes through here; nothing else writes to standard output. Where the screen
// goes (a plain transcript, the terminal's current line, or a full-screen terminal view) is chosen by init()
// from what standard output is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace con {

struct Picture;
enum class Colours;

inline constexpr int kCols = 80;
inline constexpr int kRows = 25;

// The bytes that act on the cursor instead of showing a glyph: LF, CR, BS, TAB and BEL.
constexpr bool is_control_byte(unsigned char c) {
    return c == '\n' || c == '\r' || c == '\b' || c == '\t' || c == '\a';
}

// Chooses the renderer for standard output and arranges for the final screen to be written at exit;
// ignores SIGPIPE (a closed output only stops the output) and makes SIGINT, SIGTERM, SIGHUP and SIGQUIT
// restore the terminal before they end the program. Before init() (as in unit tests) output only changes the
// model.
void init();

// Teletype output at the cursor: LF, CR, BS, TAB and BEL act; every other byte becomes a glyph.
void write(std::string_view bytes);
void write(const char* bytes, std::size_t n);
void printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void putch(char c);
// Bytes that an archive stores (an entry's name): each fills one cell with its code page 437 glyph, and none
// acts as a control, so a hostile name cannot move the cursor over the text around it.
void write_glyphs(std::string_view bytes);
// Text of the user's own or the host's (a path as typed, a reason from the system), in UTF-8: each character
// fills one cell, and no byte acts as a control.
void write_text(std::string_view text);
// The number of cells write_text fills with the text.
std::size_t text_cells(std::string_view text);
// How many bytes of the (non-empty) text write_text puts into its first cell.
std::size_t next_text_char(std::string_view text);

// Cursor positions count from 1 (column 1 to 80, row 1 to 25) and are clipped to the screen.
void gotoxy(int x, int y);
int wherex();
int wherey();
// A clear also starts the full-screen view: a terminal shows the screen on its alternate screen from then
// on, until leave_full_screen() or the end of the program gives the user's own screen back.
void clrscr();
void leave_full_screen();

// A row of the screen and the cursor, kept to be put back as they were (a prompt over the message line).
struct SavedRow {
    int y = 1;
    std::array<std::uint32_t, kCols> cells{};
    int cursor_x = 1;
    int cursor_y = 1;
};
SavedRow save_row(int y);
void restore_row(const SavedRow& saved);

// The span of row y from column x_from to x_to that a terminal shows in reverse video; one at a time. The
// model and the transcript keep only the text.
void highlight(int y, int x_from, int x_to);
void highlight_off();
// The span of row y from column x_from to x_to that a terminal smaller than the screen keeps in view, the
// rows and columns it shows following it; one at a time, removed by a clear.
void focus(int y, int x_from, int x_to);

// How many of rows 1 to 23 the terminal shows: all 23 on a terminal of 25 rows or more (and in a
// transcript), fewer on a smaller one (View).
int rows_in_view();

// A picture that the terminal draws over the full-screen view, above rows 24 and 25 (which it shows at the
// terminal's bottom), scaled to fit the terminal; null for none. The picture's data must outlive the call
// until it is taken away. The model and the transcript are not touched: they keep the screen's text.
void show_picture(const Picture* picture);
// Whether pictures are drawn: a terminal in the full-screen view.
bool draws_pictures();

// Keys in the DOS form: an extended key comes as 0, then its scan code.
bool kbhit();
int getch();

// Raw keyboard mode for the browser; restored by end, at exit and on the terminating signals.
void keyboard_begin();
void keyboard_end();

// Keys would come from a terminal while the screen goes elsewhere (standard input is a terminal, standard
// output a pipe or a file): an interactive screen would run unseen.
bool keys_without_screen();

// Makes everything written so far visible on the terminal.
void flush();
// Writes the final screen (transcript) or settles the terminal. Safe to call more than once.
void finish();
// The exit operation: finish() and end the program with the code.
[[noreturn]] void exit(int code);

// For tests: blank the model, cursor at column 1 of row 25, no renderer attached, keys at their end.
void reset();
// For tests: the CP437 bytes of row y (1 to 25) with trailing blanks removed; a cell of typed text as UTF-8.
std::string row_text(int y);

// For tests: after reset(), a renderer that appends its bytes to *out (no timed redraws; output is drawn
// on flush(), scroll, clear and finish()). A terminal renderer gets a terminal of cols x rows.
enum class TestRenderer { Transcript, Terminal };
void attach_for_test(TestRenderer kind, std::string* out, int cols = kCols, int rows = kRows,
                     bool cp437 = false);
// For tests and benchmarks: the renderer writes to the descriptor fd, buffered and drawn as after init()
// (a terminal renderer also redraws by time).
void attach_for_test(TestRenderer kind, int fd, int cols = kCols, int rows = kRows);
// For tests: the colours in which the terminal renderer draws pictures.
void set_colours_for_test(Colours colours);
// For tests: the attached terminal renderer's terminal takes a new size.
void resize_for_test(int cols, int rows);
// For tests: the job has been continued after a stop, on a terminal of cols x rows.
void resume_for_test(int cols = kCols, int rows = kRows);
// For tests: kbhit() and getch() read these bytes, decoded as from a pipe; then the end of input (Esc).
// Without init() and without keys fed, input is at its end at once.
void feed_keys(std::string_view bytes);

} // namespace con
