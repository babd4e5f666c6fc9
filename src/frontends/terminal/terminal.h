// The terminal front end of the emulated PC, in pieces that can be tested without a terminal:
// the key decoder (terminal bytes -> PC key codes), the colour and character mapping, the text
// screen renderer (terminal cells), the picture encoders, and the terminal's capabilities.
// Text coordinates are PC cells (row, col) unless a name says terminal; pixels (x, y) top left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/colours.h"
#include "machine/pc.h"

// ---------------------------------------------------------------------------------------------
// keys.cpp: terminal input bytes to PC key codes (< 256: one byte; else 256 + scan code).
// ---------------------------------------------------------------------------------------------
// A lone Esc is taken as the Esc key after this much silence.
constexpr int TERM_ESC_TIMEOUT_MS = 30;

struct TermKeyDecoder {
    std::string pending;  // bytes of a sequence not yet complete
    uint64_t last_ms;     // when the last byte arrived
    bool expect_replies;  // ESC P / ESC _ / ESC ] start terminal reply strings, not Alt keys
};

void term_keys_reset(TermKeyDecoder* d);
// Bytes read at time `now_ms`: appends every complete key to `keys`, and every complete
// sequence that is not a key (a terminal's reply to a query) to `replies` (may be null).
void term_keys_feed(TermKeyDecoder* d, const char* bytes, size_t n, uint64_t now_ms, std::vector<int>* keys,
                    std::vector<std::string>* replies);
// No bytes arrived up to `now_ms`: a lone Esc (or an incomplete sequence) pending for
// TERM_ESC_TIMEOUT_MS is settled: Esc becomes key 27, a broken sequence is dropped.
void term_keys_tick(TermKeyDecoder* d, uint64_t now_ms, std::vector<int>* keys);
// Milliseconds until term_keys_tick would settle what is pending; -1 when nothing is.
int term_keys_wait_ms(const TermKeyDecoder* d, uint64_t now_ms);

// ---------------------------------------------------------------------------------------------
// colour.cpp: the adapter's colours and characters in terminal terms.
// ---------------------------------------------------------------------------------------------
using TermRgb = PcRgb;
// The 16 colours of the CGA/EGA text attributes and default palettes, by PC colour number.
inline const TermRgb (&TERM_PC_RGB)[16] = PC_RGBI;
// The ANSI colour number (0-7, +8 bright) of PC colour `pc`: red and blue bits swapped.
int term_ansi_colour(int pc);
// The colour of the 256-colour palette nearest to PC colour `pc`: of the 6 x 6 x 6 cube
// (16-231) and the grey ramp (232-255), never the terminal's own 16 (0-15), which themes change.
int term_colour256(int pc);
// The PC colour numbers of the pixel values of graphics mode `mode` (4, 6, 13, 14, 16) with the
// CGA palette and background registers; `out` receives 16 entries (unused values black).
void term_mode_colours(int mode, int cga_palette, int cga_background, uint8_t out[16]);
// The same as RGB.
void term_mode_palette(int mode, int cga_palette, int cga_background, TermRgb out[16]);
// The character of code page 437 byte `ch` as UTF-8, 0 shown as a blank.
std::string term_cell_utf8(uint8_t ch);

// ---------------------------------------------------------------------------------------------
// screen.cpp: the 80 x 25 text screen in terminal cells, writing only what changed.
// ---------------------------------------------------------------------------------------------
// How many colours the terminal shows: the colours of text and symbols are written in its terms.
enum TermColours {
    TERM_COLOURS_16    = 0,  // the ANSI colours, SGR 30-37, 90-97
    TERM_COLOURS_24BIT = 1,  // exact: SGR 38;2;r;g;b
    TERM_COLOURS_256   = 2,  // the nearest of the cube and the grey ramp: SGR 38;5;n
};

struct TermText {
    TermColours colours;
    int term_rows, term_cols;  // terminal size
    int top, left;             // terminal cell of PC cell (0, 0)
    // What the terminal shows, per PC cell: character, attribute; -1 when unknown.
    int shown_ch[PC_TEXT_ROWS * PC_TEXT_COLS];
    int shown_attr[PC_TEXT_ROWS * PC_TEXT_COLS];
    int cur_row, cur_col;  // terminal cursor, -1 when unknown
    int sgr_fg, sgr_bg;    // colours in force: PC colour, -1 unknown, -2 terminal default
};

// Fresh state for a terminal of the given size (everything unknown, screen to be cleared).
void term_text_reset(TermText* t, int term_rows, int term_cols, TermColours colours);
// Appends to `out` what makes the terminal show `text` (PC text memory layout) where `dirty`
// marks cells that may have changed (null: all). Cells with `skip[i]` set (may be null) are left
// alone (a picture shows there). Returns the number of cells written.
int term_text_render(TermText* t, const uint8_t* text, const bool* dirty, const bool* skip, std::string* out);
// Forget what a cell shows (something else was drawn over it).
void term_text_forget(TermText* t, int row, int col);
// Appends a cursor move to terminal cell (row, col), 0-based, and records it.
void term_text_move(TermText* t, int row, int col, std::string* out);
// Appends the colour change to foreground `fg`, background `bg` (PC colours; -2: terminal
// default) that is not already in force.
void term_text_colours(TermText* t, int fg, int bg, std::string* out);
// Records where the cursor is after a cell was written at terminal column `col`: one to the
// right, or unknown at the last column (the terminal holds it there with a pending wrap).
void term_text_written(TermText* t, int col);

// The hardware cursor in terminal terms: DECSCUSR shape, or hidden.
// Returns 0 when hidden, else the DECSCUSR number (2 steady block, 4 steady underline).
int term_cursor_shape(uint8_t row, uint8_t start, uint8_t end);

// ---------------------------------------------------------------------------------------------
// parts.cpp: work cut in parts, run side by side on threads kept for it.
// ---------------------------------------------------------------------------------------------
using TermPart = void (*)(const void* ctx, size_t i);
// Runs part(ctx, 0) .. part(ctx, parts - 1) on up to `threads` threads: the calling thread and
// threads kept asleep between calls (started when first needed, up to 15; they end with the
// program), each taking the next part not yet taken, and returns once all are done. Calls from
// several threads take turns; a call from within a part runs its parts on that thread.
void term_run_parts(size_t parts, size_t threads, TermPart part, const void* ctx);
// The same for a callable taking the part's number; without `threads`, a thread a part.
template <class Part>
void term_in_parts(size_t parts, size_t threads, const Part& part) {
    term_run_parts(
        parts, threads, [](const void* ctx, size_t i) { (*static_cast<const Part*>(ctx))(i); }, &part);
}
template <class Part>
void term_in_parts(size_t parts, const Part& part) {
    term_in_parts(parts, parts, part);
}

// ---------------------------------------------------------------------------------------------
// picture.cpp: the graphics plane as a picture in the terminal.
// ---------------------------------------------------------------------------------------------
enum TermGraphics {            // ORDER: TERM_GRAPHICS_NAMES
    TERM_GFX_SYMBOLS     = 0,  // block, quadrant and sextant symbols in colour (symbols.cpp)
    TERM_GFX_SIXEL       = 1,
    TERM_GFX_KITTY       = 2,
    TERM_GFX_ITERM       = 3,  // the inline images of iTerm2's protocol (iterm.cpp)
    TERM_GFX_HALF_BLOCKS = 4,  // upper half blocks: fonts without the other symbols
    TERM_GFX_COUNT       = 5,
};
extern const char* const TERM_GRAPHICS_NAMES[TERM_GFX_COUNT];

// Pixels per cell each way from which the symbols of a cell are chosen.
constexpr int TERM_SYMBOL_CELL_PX = 8;

// Where the picture goes: a box of terminal cells and, for pixel protocols, its pixel size.
struct TermPictureBox {
    int row, col;       // top left terminal cell, 0-based
    int rows, cols;     // size in cells
    int width, height;  // size in pixels (symbols: 8 x 8 a cell; half blocks: 1 x 2)
};
// The largest box with the 4:3 shape of the PC screen that fits `term_rows` x `term_cols` cells of
// `cell_w` x `cell_h` pixels, centred. For symbols the pixels are those the symbols are chosen
// from. `reserve_last` leaves the bottom row free (images that touch it scroll the screen).
TermPictureBox term_picture_box(TermGraphics g, int term_rows, int term_cols, int cell_w, int cell_h,
                                bool reserve_last);

// The largest box with the 4:3 shape inside `b` (centred in it) whose picture is at most `max_w`
// x `max_h` pixels (0: no limit), in cells of `cell_w` x `cell_h` (0: 8 x 16). A terminal drops a
// sixel image larger than its limit without a trace.
TermPictureBox term_picture_fit(const TermPictureBox& b, int max_w, int max_h, int cell_w, int cell_h);
// Where the picture of protocol `g` goes in a terminal of `term_rows` x `term_cols` cells of
// `cell_w` x `cell_h` pixels: the box, fitted to the sixel limit (`max_w` x `max_h`, 0 none) for
// sixel, whose box also leaves the last row free; iTerm2's also leaves it free and has whole
// cells of pixels.
TermPictureBox term_picture_place(TermGraphics g, int term_rows, int term_cols, int cell_w, int cell_h,
                                  int max_w, int max_h);

// The plane scaled to `w` x `h`, nearest neighbour: one pixel value per pixel, row by row; a
// large picture on up to `threads` threads.
void term_scale_plane(const uint8_t (*plane)[PC_PLANE_WIDTH], int src_w, int src_h, int w, int h,
                      std::vector<uint8_t>* out, int threads = 1);

// `data` as one zlib stream (what compress2 makes) at the fastest level; a large buffer is
// deflated in bands on up to `threads` threads and joined.
bool term_zlib_compress(const std::vector<uint8_t>& data, int threads, std::vector<uint8_t>* out);
// Appends `n` bytes of `data` in base64.
void term_base64(const uint8_t* data, size_t n, std::string* out);
// Sixel image of `w` x `h` indexed pixels with the colours `pal`; only colours in use are
// defined, and TERM_PX_HOLE pixels are left unpainted. Appends DCS ... ST to `out`. A large
// image is made on up to `threads` threads.
void term_sixel_encode(const std::vector<uint8_t>& px, int w, int h, const TermRgb pal[16], std::string* out,
                       int threads = 1);
// Kitty graphics protocol: transmits and places image `id` (placement 1, replacing the previous
// one in place) as a PNG of the palette `pal` (transparent at TERM_PX_HOLE pixels, when it has
// any) above the text, scaled by the terminal to `cols` x `rows` cells (0: its own size) so that
// it stays in its box even when the cell size guessed was wrong. A large image is deflated in
// bands on up to `threads` threads, joined into one zlib stream. Returns false when compression
// failed or `px` is not `w` x `h` (nothing appended).
bool term_kitty_encode(const std::vector<uint8_t>& px, int w, int h, int cols, int rows,
                       const TermRgb pal[16], int id, std::string* out, int threads = 1);

// Symbols in cells: what each terminal cell of the box shows (half blocks: top * 16 + bottom PC
// colour; symbols: code point << 8 | foreground << 4 | background), what it is to show (symbols),
// and the PC colours of the pixels the symbols were chosen from.
struct TermSymbols {
    TermPictureBox box;
    std::vector<int> shown;  // per cell; -1 unknown
    std::vector<int> want;   // per cell; -1 not chosen yet
    std::vector<uint8_t> chosen_from;
    std::vector<uint8_t> choosing;  // the colours being chosen from: its pages kept between frames
    bool sextants;                  // symbols: sextants among them (the terminal shows them); set by reset
    int threads;                    // threads for the next choice: 1, or 0 for one per core; reset: 1
};
void term_symbols_reset(TermSymbols* s, const TermPictureBox& box);
// Appends the cells whose colours changed (`px` is box.width x box.height pixel values, `pc`
// their PC colours); cells under a set `overlay` PC text cell are left to the text renderer,
// and cells drawn here are forgotten by it. Returns the cells written.
int term_symbols_render(TermSymbols* s, TermText* t, const std::vector<uint8_t>& px, const uint8_t pc[16],
                        const bool* overlay, std::string* out);

// ---------------------------------------------------------------------------------------------
// symbols.cpp: the picture in block, quadrant and sextant symbols, chosen by libchafa.
// ---------------------------------------------------------------------------------------------
// A cell's look as TermSymbols keeps it.
constexpr int term_symbol_key(char32_t cp, int fg, int bg) {
    return int(cp) << 8 | (fg & 15) << 4 | (bg & 15);
}

// Chooses the symbol of every cell whose pixels changed since the last call (`px`: box.width x
// box.height pixel values, `pc` their PC colours), with the colours of the pixels under it:
// the picture's own, never a blend. Returns the cells chosen, -1 when chafa failed (nothing
// changed then).
int term_symbols_choose(TermSymbols* s, const std::vector<uint8_t>& px, const uint8_t pc[16]);
// Every cell's look as chafa chooses it from the whole box given as one picture, the choice
// term_symbols_choose keeps to (it gives chafa only the cells of more than one colour); empty
// when chafa failed.
std::vector<int> term_symbols_choose_whole(const TermSymbols& s, const std::vector<uint8_t>& px,
                                           const uint8_t pc[16]);
// Appends the cells whose chosen look differs from what the terminal shows; cells under a set
// `overlay` PC text cell are left to the text renderer, and cells drawn here are forgotten by
// it. Returns the cells written.
int term_symbols_draw(TermSymbols* s, TermText* t, const bool* overlay, std::string* out);

// ---------------------------------------------------------------------------------------------
// iterm.cpp: iTerm2's inline images, a PNG each, placed around the text shown over them.
// ---------------------------------------------------------------------------------------------
// A rectangle of cells of the picture box, inclusive.
struct TermCellRect {
    int row0, col0, row1, col1;
};
// Covers the set cells of `mask` (rows x cols, row by row) with rectangles, each cell once.
std::vector<TermCellRect> term_cell_rects(const std::vector<bool>& mask, int rows, int cols);
// A PNG of the `w` x `h` pixel values in `px` from (x0, y0) on, `stride` values a row, with the
// colours `pal` as its palette, four bits a pixel, deflated on up to `threads` threads. With
// `holes`, eight bits a pixel and TERM_PX_HOLE pixels transparent. Returns false when zlib failed.
bool term_png_encode(const uint8_t* px, int x0, int y0, int w, int h, int stride, const TermRgb pal[16],
                     std::vector<uint8_t>* png, int threads = 1, bool holes = false);
// Appends one image of the cells `r` of `box` (pixels `px`, box.width a row) at the cursor:
// OSC 1337 ; File=inline=1;... : base64 PNG, BEL, stretched by the terminal over the cells.
bool term_iterm_encode(const std::vector<uint8_t>& px, const TermPictureBox& box, const TermCellRect& r,
                       const TermRgb pal[16], std::string* out, int threads = 1);

// ---------------------------------------------------------------------------------------------
// frame.cpp: a graphics frame: the picture, the text cells over it, the picture again where
// they went away.
// ---------------------------------------------------------------------------------------------
constexpr int TERM_KITTY_IMAGE_ID = 1;

struct TermPicture {
    TermGraphics gfx;
    TermPictureBox box;
    TermSymbols symbols;                              // the symbols shown (symbols, half blocks)
    std::vector<bool> redraw;                         // iTerm: box cells to draw again
    std::vector<uint8_t> sent;                        // iTerm: each pixel's PC colour as sent
    bool overlay_shown[PC_TEXT_ROWS * PC_TEXT_COLS];  // text cells shown over the picture
    bool kitty_placed;                                // kitty: the image is placed
    std::vector<uint8_t> pixels;                      // the plane scaled to the box
    // Pixels per cell of a sixel image (0: the box's width and height over its cells).
    int cell_w, cell_h;
    // Threads the next frame's encoding may use: 1 while a picture is computed (its workers want
    // the cores), more for a frame shown before a wait. Reset: 1.
    int threads;
};
// A pixel left out of a sixel or kitty image, where a text cell over the picture shows.
constexpr uint8_t TERM_PX_HOLE = 0xFF;
// What a frame shows: the machine's screen as the front end reads it.
struct TermPictureIn {
    const uint8_t (*plane)[PC_PLANE_WIDTH];
    int width, height;    // of the plane in the mode in force
    uint8_t pc[16];       // PC colour of each pixel value
    const uint8_t* text;  // text video memory
    const bool* overlay;  // text cells shown over the picture
    bool plane_dirty;     // the plane changed since the last picture
};
// Fresh state for a picture in `box` on a cleared screen (nothing shown over it).
void term_picture_reset(TermPicture* p, TermGraphics g, const TermPictureBox& box);
// Instead of clearing the screen before a picture (which shows as a blank frame before it): erases
// every terminal cell outside `p`'s box, in the terminal's own colours, and forgets what the text
// screen showed, so that the picture is drawn over what stands in its box.
void term_picture_clear_around(const TermPicture* p, TermText* t, std::string* out);
// Appends one frame. The picture is encoded when the plane changed and `allow` (the throttle
// lets it), and always when text over it went away, so that no blank or stale text cell stays
// in it; kitty's also when text comes over it, which is cut out of the image. Returns true when
// the picture was encoded.
bool term_picture_frame(TermPicture* p, TermText* t, const TermPictureIn& in, bool allow, std::string* out);

// ---------------------------------------------------------------------------------------------
// detect.cpp: what the terminal can do.
// ---------------------------------------------------------------------------------------------
struct TermEnv {  // the variables detection reads, null when unset
    const char* term               = nullptr;
    const char* term_program       = nullptr;
    const char* colorterm          = nullptr;
    const char* kitty_window_id    = nullptr;
    const char* wezterm_executable = nullptr;
    const char* konsole_version    = nullptr;
    const char* vte_version        = nullptr;
    const char* tmux               = nullptr;
    const char* sty                = nullptr;  // set inside a screen session
    const char* xterm_version      = nullptr;  // set by xterm
    const char* lc_terminal        = nullptr;  // "iTerm2" in iTerm2, and through ssh
    const char* mavrelon_graphics  = nullptr;  // a name of TERM_GRAPHICS_NAMES: the user's choice
};
struct TermCaps {
    bool truecolor;
    bool colours256;  // TERM ends in 256color
    bool in_tmux;
    bool in_screen;  // screen, which takes APC strings for its status line
    bool linux_console;
    bool xterm_meta;        // xterm: Meta + key is to be sent as ESC + key, not as 8-bit
    bool window_ops;        // resizes its window when asked (xterm answered CSI 18 t), CSI 8 t
    bool tmux_passthrough;  // images reach the outer terminal through tmux
    bool kitty_graphics;    // answered the kitty graphics query (or known from the environment)
    bool sixel;             // DA1 lists 4, or XTSMGRAPHICS answered
    bool kitty_keyboard;    // answered the keyboard protocol query
    bool iterm_images;      // iTerm2's inline images (known from the environment or XTVERSION)
    bool sextants;          // shows the sextant symbols (U+1FB00-U+1FB3B); xterm's fonts lack them
    bool forced;            // the user chose the protocol
    TermGraphics forced_graphics;
    int sixel_colours;             // registers reported, 0 unknown
    int sixel_max_w, sixel_max_h;  // largest sixel image in pixels, 0 unknown
    int cell_w, cell_h;            // pixels per cell (CSI 16 t), 0 unknown
    int window_w, window_h;        // the text area in pixels (CSI 14 t), 0 unknown
    int kernel_w, kernel_h;        // the text area in pixels as the kernel knows it, 0 unknown
    bool da1_seen;                 // the query burst has been answered in full
};

TermEnv term_env_from_process(void);
// What the environment tells (before any query).
void term_caps_from_env(const TermEnv& env, TermCaps* caps);
// The one-line refusal of a MAVRELON_GRAPHICS value that names no protocol, naming those that
// are; empty when it is unset, empty or a protocol's name.
std::string term_graphics_choice_error(const char* choice);
// The queries sent once at start; DA1 last, which every terminal answers. Only DA1 where the
// others would show as text (Linux console) or set a title (screen); no APC inside tmux, which
// takes it as the pane title.
std::string term_query_burst(const TermCaps& caps);
// The queries sent again after the terminal is resized: the largest sixel image and the text
// area in pixels, which xterm bounds by its window, so a picture grows with the window. Empty
// where pictures are not sixel images (the other protocols are placed by cells).
std::string term_resize_queries(const TermCaps& caps, TermGraphics shown);
// Takes in one reply from the terminal (as the key decoder passes it).
void term_caps_reply(TermCaps* caps, const std::string& reply);
// The protocol to draw pictures with. Sixel needs the cell size in pixels (from the kernel, CSI
// 16 t or CSI 14 t) to place its image, and a limit (XTSMGRAPHICS) that leaves room for a picture;
// without them the next protocol is used, unless the user chose sixel.
TermGraphics term_caps_graphics(const TermCaps& caps);
// The cell size in pixels of a terminal of `rows` x `cols` cells: the kernel's text area (current
// after a change of font), else the answer to CSI 16 t, else CSI 14 t over the cells. Returns
// false, leaving `cw` and `ch` alone, when none is known.
bool term_caps_cell_size(const TermCaps& caps, int rows, int cols, int* cw, int* ch);
// The colours to write text and symbols in.
TermColours term_caps_colours(const TermCaps& caps);
