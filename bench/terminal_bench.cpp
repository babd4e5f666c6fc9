// What the terminal front end writes, and how fast it encodes pictures: bytes for typing one
// character in a dialog, for a full text screen, per picture frame in each protocol, for the help
// window shown over a picture and taken away, and the time to encode a 640 x 350 frame.
// Reported as counters ("bytes") next to the timings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontends/terminal/terminal.h"

namespace {

struct Plane {
    uint8_t px[PC_PLANE_HEIGHT][PC_PLANE_WIDTH];
};

// A Mandelbrot picture in 16 colours: the kind of frame the program shows.
const Plane& fractal_plane() {
    static const std::unique_ptr<Plane> plane = [] {
        auto p = std::make_unique<Plane>();
        for (int y = 0; y < PC_PLANE_HEIGHT; ++y) {
            for (int x = 0; x < PC_PLANE_WIDTH; ++x) {
                double cr = -2.0 + 3.0 * x / PC_PLANE_WIDTH, ci = -1.2 + 2.4 * y / PC_PLANE_HEIGHT;
                double zr = 0, zi = 0;
                int k = 0;
                while (k < 64 && zr * zr + zi * zi < 4.0) {
                    double t = zr * zr - zi * zi + cr;
                    zi       = 2 * zr * zi + ci;
                    zr       = t;
                    ++k;
                }
                p->px[y][x] = uint8_t(k % 16);
            }
        }
        return p;
    }();
    return *plane;
}

// A dialog screen: blue background, a bordered window, text lines.
void dialog_screen(uint8_t* text) {
    for (int i = 0; i < PC_TEXT_ROWS * PC_TEXT_COLS; ++i) {
        text[2 * i]     = ' ';
        text[2 * i + 1] = 0x17;
    }
    auto put = [&](int row, int col, const char* s, uint8_t attr) {
        for (; *s; ++s, ++col) {
            text[2 * (row * PC_TEXT_COLS + col)]     = uint8_t(*s);
            text[2 * (row * PC_TEXT_COLS + col) + 1] = attr;
        }
    };
    std::string top    = "\xDA" + std::string(78, '\xC4') + "\xBF";
    std::string bottom = "\xC0" + std::string(78, '\xC4') + "\xD9";
    put(8, 0, top.c_str(), 0x1B);
    for (int r = 9; r < 16; ++r) {
        put(r, 0, "\xB3", 0x1B);
        put(r, 79, "\xB3", 0x1B);
    }
    put(16, 0, bottom.c_str(), 0x1B);
    put(9, 1, "Do you want to:", 0x1F);
    put(15, 1, "Enter your choice (1, 2, 3, 4 or Q): ", 0x1F);
}

void BM_FullTextScreen(benchmark::State& state) {
    uint8_t text[PC_TEXT_BYTES];
    dialog_screen(text);
    TermText t;
    size_t bytes = 0;
    for (auto _ : state) {
        term_text_reset(&t, 25, 80, TermColours(state.range(0)));
        std::string out;
        term_text_render(&t, text, nullptr, nullptr, &out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_FullTextScreen)
    ->Arg(TERM_COLOURS_16)
    ->Arg(TERM_COLOURS_24BIT)
    ->Arg(TERM_COLOURS_256)
    ->ArgName("colours");

// One character typed into a field: the cell, then the cursor one place on.
void BM_TypeOneCharacter(benchmark::State& state) {
    uint8_t text[PC_TEXT_BYTES];
    dialog_screen(text);
    TermText t;
    term_text_reset(&t, 25, 80, TermColours(state.range(0)));
    std::string first;
    term_text_render(&t, text, nullptr, nullptr, &first);
    bool dirty[PC_TEXT_ROWS * PC_TEXT_COLS] = {};
    const int cell                          = 15 * PC_TEXT_COLS + 38;
    size_t bytes                            = 0;
    char ch                                 = 'a';
    for (auto _ : state) {
        text[2 * cell]     = uint8_t(ch);
        text[2 * cell + 1] = 0x1E;
        ch                 = ch == 'z' ? 'a' : char(ch + 1);
        dirty[cell]        = true;
        std::string out;
        term_text_render(&t, text, dirty, nullptr, &out);
        term_text_move(&t, 15, 39, &out);
        dirty[cell] = false;
        bytes       = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_TypeOneCharacter)
    ->Arg(TERM_COLOURS_16)
    ->Arg(TERM_COLOURS_24BIT)
    ->Arg(TERM_COLOURS_256)
    ->ArgName("colours");

// A whole picture frame of mode 16 in a terminal of 80 x 25 cells of 8 x 16 pixels (arg 0) or
// of 200 x 60 cells of 10 x 20 (arg 1): scaling and encoding, and the bytes it makes.
void picture_frame(benchmark::State& state, TermGraphics g) {
    const bool big = state.range(0) != 0;
    const int rows = big ? 60 : 25, cols = big ? 200 : 80;
    const TermPictureBox box = term_picture_place(g, rows, cols, big ? 10 : 8, big ? 20 : 16, 0, 0);
    const Plane& plane       = fractal_plane();
    uint8_t pc[16];
    term_mode_colours(16, 0, 0, pc);
    TermRgb pal[16];
    term_mode_palette(16, 0, 0, pal);
    std::vector<uint8_t> px;
    size_t bytes = 0;
    for (auto _ : state) {
        term_scale_plane(plane.px, 640, 350, box.width, box.height, &px);
        std::string out;
        if (g == TERM_GFX_SIXEL) {
            term_sixel_encode(px, box.width, box.height, pal, &out);
        } else if (g == TERM_GFX_KITTY) {
            term_kitty_encode(px, box.width, box.height, box.cols, box.rows, pal, 1, &out);
        } else if (g == TERM_GFX_ITERM) {
            term_iterm_encode(px, box, TermCellRect{0, 0, box.rows - 1, box.cols - 1}, pal, &out);
        } else {
            TermText t;
            term_text_reset(&t, rows, cols, TERM_COLOURS_24BIT);
            TermSymbols s;
            term_symbols_reset(&s, box);
            if (g == TERM_GFX_SYMBOLS) {
                term_symbols_choose(&s, px, pc);
                term_symbols_draw(&s, &t, nullptr, &out);
            } else {
                term_symbols_render(&s, &t, px, pc, nullptr, &out);
            }
        }
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"]  = double(bytes);
    state.counters["width"]  = box.width;
    state.counters["height"] = box.height;
}
void BM_FrameSixel(benchmark::State& s) { picture_frame(s, TERM_GFX_SIXEL); }
void BM_FrameKitty(benchmark::State& s) { picture_frame(s, TERM_GFX_KITTY); }
void BM_FrameSymbols(benchmark::State& s) { picture_frame(s, TERM_GFX_SYMBOLS); }
void BM_FrameIterm(benchmark::State& s) { picture_frame(s, TERM_GFX_ITERM); }
void BM_FrameHalfBlocks(benchmark::State& s) { picture_frame(s, TERM_GFX_HALF_BLOCKS); }
BENCHMARK(BM_FrameSixel)->Arg(0)->Arg(1)->ArgName("big")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameKitty)->Arg(0)->Arg(1)->ArgName("big")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameSymbols)->Arg(0)->Arg(1)->ArgName("big")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameIterm)->Arg(0)->Arg(1)->ArgName("big")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameHalfBlocks)->Arg(0)->Arg(1)->ArgName("big")->Unit(benchmark::kMillisecond);

// The symbols' box of a 200 x 60 terminal, the benchmark's picture scaled into it (`px`) and
// the mode's PC colours (`pc`).
TermPictureBox symbols_box_200_x_60(uint8_t pc[16], std::vector<uint8_t>* px) {
    const TermPictureBox box = term_picture_place(TERM_GFX_SYMBOLS, 60, 200, 10, 20, 0, 0);
    term_mode_colours(16, 0, 0, pc);
    term_scale_plane(fractal_plane().px, 640, 350, box.width, box.height, px);
    return box;
}

// The symbols of a new picture at 200 x 60 (the box's 1280 x 480 pixels) as the front end makes
// that frame: chosen on `threads` threads (the frame shown before a wait has up to 8), then
// written. Wall time: the work is on several threads.
void BM_FrameSymbolsThreads(benchmark::State& state) {
    uint8_t pc[16];
    std::vector<uint8_t> px;
    const TermPictureBox box = symbols_box_200_x_60(pc, &px);
    TermSymbols s;
    size_t bytes = 0;
    for (auto _ : state) {
        TermText t;
        term_text_reset(&t, 60, 200, TERM_COLOURS_24BIT);
        term_symbols_reset(&s, box);
        s.threads = int(state.range(0));
        term_symbols_choose(&s, px, pc);
        std::string out;
        term_symbols_draw(&s, &t, nullptr, &out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_FrameSymbolsThreads)
    ->Arg(1)
    ->Arg(8)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Writing the symbols of a whole 200 x 60 box, chosen once: the part of that frame left on one
// thread.
void BM_SymbolsDraw(benchmark::State& state) {
    uint8_t pc[16];
    std::vector<uint8_t> px;
    const TermPictureBox box = symbols_box_200_x_60(pc, &px);
    TermSymbols s;
    term_symbols_reset(&s, box);
    term_symbols_choose(&s, px, pc);
    size_t bytes = 0;
    std::string out;
    for (auto _ : state) {
        TermText t;
        term_text_reset(&t, 60, 200, TERM_COLOURS_24BIT);
        std::fill(s.shown.begin(), s.shown.end(), -1);
        out.clear();
        term_symbols_draw(&s, &t, nullptr, &out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_SymbolsDraw)->Unit(benchmark::kMicrosecond);

// The help window of a viewing session opened over a mode 16 picture and closed again, in an
// 80 x 25 terminal: bytes for the frame that shows it and for the frame that takes it away
// (symbols drawn again, kitty's or sixel's image sent again, iTerm2's for the window's cells).
void help_window(benchmark::State& state, TermGraphics g) {
    static uint8_t text[PC_TEXT_BYTES];
    static bool overlay[PC_TEXT_ROWS * PC_TEXT_COLS];
    for (int i = 0; i < PC_TEXT_ROWS * PC_TEXT_COLS; ++i) {
        const int r = i / PC_TEXT_COLS, c = i % PC_TEXT_COLS;
        text[2 * i]     = uint8_t('A' + (r + c) % 26);
        text[2 * i + 1] = 0x4E;
    }
    TermPictureIn in{};
    in.plane  = fractal_plane().px;
    in.width  = 640;
    in.height = 350;
    term_mode_colours(16, 0, 0, in.pc);
    in.text                  = text;
    in.overlay               = overlay;
    const TermPictureBox box = term_picture_place(g, 25, 80, 8, 16, 0, 0);
    TermText t;
    term_text_reset(&t, 25, 80, TERM_COLOURS_24BIT);
    TermPicture p;
    term_picture_reset(&p, g, box);
    std::string out;
    in.plane_dirty = true;
    term_picture_frame(&p, &t, in, true, &out);
    in.plane_dirty    = false;
    size_t open_bytes = 0, close_bytes = 0;
    for (auto _ : state) {
        for (int r = 5; r <= 17; ++r)
            for (int c = 20; c <= 58; ++c) overlay[r * PC_TEXT_COLS + c] = true;
        out.clear();
        term_picture_frame(&p, &t, in, false, &out);
        open_bytes = out.size();
        std::memset(overlay, 0, sizeof overlay);
        out.clear();
        term_picture_frame(&p, &t, in, false, &out);
        close_bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["open_bytes"]  = double(open_bytes);
    state.counters["close_bytes"] = double(close_bytes);
}
void BM_HelpWindowSixel(benchmark::State& s) { help_window(s, TERM_GFX_SIXEL); }
void BM_HelpWindowKitty(benchmark::State& s) { help_window(s, TERM_GFX_KITTY); }
void BM_HelpWindowSymbols(benchmark::State& s) { help_window(s, TERM_GFX_SYMBOLS); }
void BM_HelpWindowIterm(benchmark::State& s) { help_window(s, TERM_GFX_ITERM); }
BENCHMARK(BM_HelpWindowSixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpWindowKitty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpWindowSymbols)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpWindowIterm)->Unit(benchmark::kMillisecond);

// While a picture grows, only the cells that changed are written: one more column of a mode 16
// picture in 80 x 25 cells, as a frame of the front end gives it (symbols chosen again only
// there, half blocks, or iTerm2's image of those cells).
void one_column(benchmark::State& state, TermGraphics g) {
    static uint8_t text[PC_TEXT_BYTES];
    static bool overlay[PC_TEXT_ROWS * PC_TEXT_COLS];
    auto plane = std::make_unique<Plane>(fractal_plane());
    TermPictureIn in{};
    in.plane  = plane->px;
    in.width  = 640;
    in.height = 350;
    term_mode_colours(16, 0, 0, in.pc);
    in.text        = text;
    in.overlay     = overlay;
    in.plane_dirty = true;
    TermText t;
    term_text_reset(&t, 25, 80, TERM_COLOURS_24BIT);
    TermPicture p;
    term_picture_reset(&p, g, term_picture_place(g, 25, 80, 8, 16, 0, 0));
    std::string out;
    term_picture_frame(&p, &t, in, true, &out);
    size_t bytes = 0;
    int x        = 0;
    for (auto _ : state) {
        for (int y = 0; y < 350; ++y)
            for (int k = 0; k < 10; ++k) plane->px[y][x + k] ^= 5;  // ten columns: one cell wide
        x = (x + 10) % 640;
        out.clear();
        term_picture_frame(&p, &t, in, true, &out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes);
}
void BM_OneColumnSymbols(benchmark::State& s) { one_column(s, TERM_GFX_SYMBOLS); }
void BM_OneColumnHalfBlocks(benchmark::State& s) { one_column(s, TERM_GFX_HALF_BLOCKS); }
void BM_OneColumnIterm(benchmark::State& s) { one_column(s, TERM_GFX_ITERM); }
BENCHMARK(BM_OneColumnSymbols)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneColumnHalfBlocks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneColumnIterm)->Unit(benchmark::kMicrosecond);

// Encoding alone of one 640 x 350 frame at its own size, per protocol.
void BM_Encode640x350(benchmark::State& state) {
    const Plane& plane = fractal_plane();
    std::vector<uint8_t> px;
    term_scale_plane(plane.px, 640, 350, 640, 350, &px);
    TermRgb pal[16];
    term_mode_palette(16, 0, 0, pal);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        if (state.range(0) == 0) {
            term_sixel_encode(px, 640, 350, pal, &out);
        } else if (state.range(0) == 1) {
            term_kitty_encode(px, 640, 350, 0, 0, pal, 1, &out);
        } else {
            const TermPictureBox box = {0, 0, 25, 80, 640, 350};
            term_iterm_encode(px, box, TermCellRect{0, 0, 24, 79}, pal, &out);
        }
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(state.range(0) == 0 ? "sixel" : state.range(0) == 1 ? "kitty" : "iterm");
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_Encode640x350)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
