// The window front end on SDL's offscreen display: what the window shows (read back from the
// renderer) for a text screen, after a resize and in a graphics mode; keys arriving as SDL
// events; Alt+Enter; closing the window; and the whole program run through it.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "machine/colours.h"
#include "machine/pc.h"
#include "frontends/window/window.h"

namespace {

uint32_t rgb_of(uint32_t dot) {
    uint8_t b[4];
    std::memcpy(b, &dot, 4);
    return uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
}

constexpr uint32_t YELLOW = 0xFFFF55, BLUE = 0x0000AA, BLACK = 0x000000;

class Offscreen : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // SDL's own renderer into the window's memory, with no GL under it: the offscreen
        // display's GL surface keeps the size it was made with (and its driver's allocations).
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        pc_reset(&pc_frontend_window);
    }
    void TearDown() override {
        pc_frontend_window.stop("");
        app_reset_all(nullptr);  // every module, so that none keeps blocks of the machine's heap
    }
    void start() {
        ASSERT_EQ(pc_frontend_window.start(), 0) << "the offscreen window did not open: " << SDL_GetError();
    }
    std::vector<uint32_t> shown() {
        std::vector<uint32_t> px;
        EXPECT_TRUE(wnd_read_back(&px)) << SDL_GetError();
        return px;
    }
    static uint32_t at(const std::vector<uint32_t>& px, int x, int y) {
        return rgb_of(px[size_t(y) * size_t(wnd_scaler().window_w) + size_t(x)]);
    }
    // The window pixel at the centre of the block showing frame dot (fx, fy).
    static void pixel_of(int fx, int fy, int* x, int* y) {
        const WndScaler& s = wnd_scaler();
        *x                 = s.box.x + (s.first_x[size_t(fx)] + s.first_x[size_t(fx) + 1] - 1) / 2;
        *y                 = s.box.y + (s.first_y[size_t(fy)] + s.first_y[size_t(fy) + 1] - 1) / 2;
    }
    void push(const SDL_Event& ev) {
        SDL_Event copy = ev;
        ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
    }
    void push_key(SDL_Keycode sym, uint16_t mod, const char* text = nullptr) {
        SDL_Event ev{};
        ev.type           = SDL_KEYDOWN;
        ev.key.windowID   = SDL_GetWindowID(wnd_sdl_window());
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = mod;
        ev.key.state      = SDL_PRESSED;
        push(ev);
        if (text != nullptr) {
            SDL_Event t{};
            t.type          = SDL_TEXTINPUT;
            t.text.windowID = ev.key.windowID;
            std::strncpy(t.text.text, text, sizeof t.text.text - 1);
            push(t);
        }
        ev.type      = SDL_KEYUP;
        ev.key.state = SDL_RELEASED;
        push(ev);
    }
    void push_close() {
        SDL_Event ev{};
        ev.type            = SDL_WINDOWEVENT;
        ev.window.event    = SDL_WINDOWEVENT_CLOSE;
        ev.window.windowID = SDL_GetWindowID(wnd_sdl_window());
        push(ev);
    }
};

// Every pixel of the box showing cell (row, col) has the glyph's colour at the dot it shows.
void expect_cell(const std::vector<uint32_t>& px, int row, int col, uint8_t ch, uint32_t fg, uint32_t bg) {
    const WndScaler& s = wnd_scaler();
    for (int l = 0; l < RENDER_CELL_H; ++l)
        for (int d = 0; d < RENDER_CELL_W; ++d) {
            const int fx = col * 8 + d, fy = row * 14 + l;
            const uint32_t want = (RENDER_FONT[ch][l] & (0x80 >> d)) ? fg : bg;
            for (int y = s.first_y[size_t(fy)]; y < s.first_y[size_t(fy) + 1]; ++y)
                for (int x = s.first_x[size_t(fx)]; x < s.first_x[size_t(fx) + 1]; ++x)
                    ASSERT_EQ(rgb_of(px[size_t(s.box.y + y) * size_t(s.window_w) + size_t(s.box.x + x)]),
                              want)
                        << "cell (" << row << ", " << col << ") dot (" << d << ", " << l << ")";
        }
}

TEST_F(Offscreen, TextScreenScaledIntoTheWindowAndAgainAfterAResize) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_STREQ(SDL_GetWindowTitle(wnd_sdl_window()), "Mavrelon");
    EXPECT_TRUE(SDL_GetWindowFlags(wnd_sdl_window()) & SDL_WINDOW_RESIZABLE);
    const uint8_t cells[] = {'M', 0x1E, 0xC9, 0x1E, 'g', 0x1E};
    pc_bios_set_cursor(25, 81);  // hidden, as the window layer leaves it
    pc_vram_write(PC_SEGMENT_COLOUR, 0, cells, sizeof cells);
    pc_frontend_window.present(true);
    std::vector<uint32_t> px = shown();
    const WndScaler& s       = wnd_scaler();
    EXPECT_EQ(int64_t(s.box.w) * 3, int64_t(s.box.h) * 4) << s.box.w << " x " << s.box.h;
    ASSERT_NO_FATAL_FAILURE(expect_cell(px, 0, 0, 'M', YELLOW, BLUE));
    ASSERT_NO_FATAL_FAILURE(expect_cell(px, 0, 1, 0xC9, YELLOW, BLUE));
    ASSERT_NO_FATAL_FAILURE(expect_cell(px, 0, 2, 'g', YELLOW, BLUE));
    ASSERT_NO_FATAL_FAILURE(expect_cell(px, 24, 79, ' ', BLACK, BLACK));

    // A wide window: the box is pillarboxed, black beside it, and the cells drawn again.
    SDL_SetWindowSize(wnd_sdl_window(), 1000, 500);
    pc_frontend_window.poll_input(0);
    pc_frontend_window.present(true);
    px = shown();
    EXPECT_EQ(s.window_w, 1000);
    EXPECT_EQ(s.box, (WndBox{167, 0, 666, 500}));
    for (int y = 0; y < 500; y += 7) {
        EXPECT_EQ(at(px, 0, y), BLACK);
        EXPECT_EQ(at(px, 166, y), BLACK);
        EXPECT_EQ(at(px, 999, y), BLACK);
    }
    ASSERT_NO_FATAL_FAILURE(expect_cell(px, 0, 0, 'M', YELLOW, BLUE));
    // One more character: only its pixels change.
    const std::vector<uint32_t> before = px;
    const uint8_t more[]               = {'A', 0x4F};
    pc_vram_write(PC_SEGMENT_COLOUR, 2 * (12 * 80 + 40), more, sizeof more);
    pc_frontend_window.present(true);
    px                 = shown();
    const SDL_Rect r   = wnd_scaled_rect(s, RenderRect{320, 168, 8, 14});
    size_t changed_out = 0;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 1000; ++x) {
            const bool in = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
            if (!in && at(px, x, y) != rgb_of(before[size_t(y) * 1000 + size_t(x)])) ++changed_out;
        }
    EXPECT_EQ(changed_out, 0u);
    ASSERT_NO_FATAL_FAILURE(expect_cell(px, 12, 40, 'A', 0xFFFFFF, 0xAA0000));
}

TEST_F(Offscreen, GraphicsModesShowThePlaneColoursThroughTheScaling) {
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        int mode, palette, background;
    };
    for (const Case& c : {Case{4, 1, 1}, Case{4, 0, 0}, Case{6, 0, 0}, Case{13, 0, 0}, Case{16, 0, 0}}) {
        pc_bios_set_mode(uint8_t(c.mode));
        pc_bios_set_colour(1, uint8_t(c.palette));
        pc_bios_set_colour(0, uint8_t(c.background));
        const int w = pc_plane_width(), h = pc_plane_height();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pc_bios_write_dot(uint16_t(x), uint16_t(y), uint8_t((x / 3 + y / 2) & 15));
        pc_frontend_window.present(true);
        const std::vector<uint32_t> px = shown();
        uint8_t colours[16];
        pc_mode_colours(c.mode, c.palette, c.background, colours);
        const WndScaler& s = wnd_scaler();
        for (int y = s.box.y; y < s.box.y + s.box.h; y += 3)
            for (int x = s.box.x; x < s.box.x + s.box.w; x += 5) {
                int pxl = 0, pyl = 0;
                render_plane_at(w, h, s.dot_x[size_t(x - s.box.x)], s.dot_y[size_t(y - s.box.y)], &pxl, &pyl);
                const PcRgb want = PC_RGBI[colours[pc_bios_read_dot(uint16_t(pxl), uint16_t(pyl))]];
                ASSERT_EQ(at(px, x, y), uint32_t(want.r) << 16 | uint32_t(want.g) << 8 | want.b)
                    << "mode " << c.mode << " window pixel " << x << ", " << y;
            }
    }
}

TEST_F(Offscreen, KeysArriveWithTheirPcCodes) {
    ASSERT_NO_FATAL_FAILURE(start());
    push_key(SDLK_a, KMOD_LSHIFT, "A");
    push_key(SDLK_e, KMOD_NONE, "é");
    push_key(SDLK_z, KMOD_LALT, "z");
    push_key(SDLK_F1, KMOD_NONE);
    push_key(SDLK_HOME, KMOD_LCTRL);
    push_key(SDLK_TAB, KMOD_LSHIFT);
    push_key(SDLK_RETURN, KMOD_NONE);
    EXPECT_TRUE(pc_frontend_window.poll_input(0));
    const std::vector<uint8_t> want = {'A', 0x82, 0, 44, 0, 59, 0, 119, 0, 15, 13};
    EXPECT_EQ(std::vector<uint8_t>(g_pc.keys.begin() + long(g_pc.key_head), g_pc.keys.end()), want);
}

TEST_F(Offscreen, AltEnterSwitchesFullScreenAndBack) {
    ASSERT_NO_FATAL_FAILURE(start());
    push_key(SDLK_RETURN, KMOD_LALT, "\r");
    pc_frontend_window.poll_input(0);
    EXPECT_TRUE(SDL_GetWindowFlags(wnd_sdl_window()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    push_key(SDLK_RETURN, KMOD_LALT);
    pc_frontend_window.poll_input(0);
    EXPECT_FALSE(SDL_GetWindowFlags(wnd_sdl_window()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    EXPECT_EQ(pc_keys_pending(), 0u) << "Alt+Enter is no key of the program";
}

TEST_F(Offscreen, ClosingTheWindowEndsWithStatus0) {
    ASSERT_NO_FATAL_FAILURE(start());
    push_close();
    try {
        pc_frontend_window.poll_input(-1);
        ADD_FAILURE() << "the close was not taken";
    } catch (const PcExit& e) {
        EXPECT_EQ(e.status, 0);
    }
}

// The whole program on the window front end, in a folder of its own.
class OffscreenProgram : public Offscreen {
protected:
    void SetUp() override {
        Offscreen::SetUp();
        char tmpl[] = "/tmp/mavrelon-window-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(getcwd(cwd_, sizeof cwd_), cwd_);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        app_reset_all(&pc_frontend_window);
    }
    void TearDown() override {
        if (chdir(cwd_) != 0) ADD_FAILURE() << "cannot go back to " << cwd_;
        std::filesystem::remove_all(dir_);
        Offscreen::TearDown();
    }
    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        return names;
    }
    // The program runs on the window front end but for its input calls: the first one for which
    // `now` holds finds the window closed, at that point of the program however fast it went.
    void close_when(bool (*now)(int timeout_ms)) {
        g_close.now                 = now;
        g_close.pushed              = false;
        g_close.fixture             = this;
        g_close.frontend            = pc_frontend_window;
        g_close.frontend.poll_input = poll_then_close;
        g_pc.frontend               = &g_close.frontend;
    }
    static bool waits_with_no_key(int timeout_ms) { return timeout_ms < 0 && pc_keys_pending() == 0; }
    static bool checks_in_graphics(int timeout_ms) { return timeout_ms == 0 && pc_plane_width() != 0; }
    static bool poll_then_close(int timeout_ms) {
        if (!g_close.pushed && g_close.now(timeout_ms)) {
            g_close.pushed = true;
            g_close.fixture->push_close();
        }
        return pc_frontend_window.poll_input(timeout_ms);
    }
    static struct CloseWhen {
        bool (*now)(int)          = nullptr;
        bool pushed               = false;
        OffscreenProgram* fixture = nullptr;
        PcFrontEnd frontend       = {};
    } g_close;
    std::string dir_;
    char cwd_[4096] = {};
};
OffscreenProgram::CloseWhen OffscreenProgram::g_close;

TEST_F(OffscreenProgram, QuitFromTheMenu) {
    for (const char* k = "q\r"; *k != 0; ++k) pc_key_feed(uint8_t(*k));
    EXPECT_EQ(pc_run(app_main), 0);
    EXPECT_NE(g_pc.console_out.find("Good Bye..."), std::string::npos);
    EXPECT_TRUE(files().empty());
}

TEST_F(OffscreenProgram, ClosedInTheMiddleOfADialogLeavesNoFile) {
    // Mandelbrot, a file name, and then the window is closed while the degree is asked for.
    for (const char* k = "2\rCLOSED\r"; *k != 0; ++k) pc_key_feed(uint8_t(*k));
    // The close comes when the program waits for a key and none is left.
    close_when(waits_with_no_key);
    EXPECT_EQ(pc_run(app_main), 0);
    EXPECT_EQ(pc_keys_pending(), 0u) << "the program ended before it came to the dialog";
    EXPECT_TRUE(files().empty());
}

TEST_F(OffscreenProgram, ClosedWhileAPictureIsComputedLeavesNoFile) {
    // Degree 50 inside the set with K = 9999: far longer than the moment before the close.
    for (const char* k = "2\rLONG.PIC\r50\rY\r-0.1\r0.1\r-0.1\r0.1\rY\r4\r9999\rY\r5\rY\r"; *k != 0; ++k)
        pc_key_feed(uint8_t(*k));
    // The close comes at the first key check in a graphics mode: the picture has begun.
    close_when(checks_in_graphics);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(pc_run(app_main), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
    EXPECT_EQ(pc_keys_pending(), 0u) << "the program ended before the picture was started";
    EXPECT_EQ(pc_plane_width(), 640) << "the close came after the picture";
    EXPECT_TRUE(files().empty()) << files().front();
}

}  // namespace
