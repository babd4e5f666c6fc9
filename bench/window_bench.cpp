// The screen renderer and the window front end: frames per second for a full text screen and for
// each graphics mode (every cell or pixel changed between two frames), in the renderer alone and
// through the window (renderer, scaling into a 1280 x 960 window, upload, present); and the time
// from a finished picture column to its pixels shown in the window.
// The window is SDL's offscreen display with SDL's software renderer unless DISPLAY is set (then
// the real one, e.g. Xvfb). Usage: mavrelon-bench-window [--seconds S]
#include <SDL2/SDL.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "machine/pc.h"
#include "frontends/render/render.h"
#include "machine/video_modes.h"
#include "frontends/window/window.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A full change of the screen in force: every text cell, or every pixel of the plane.
void change_everything(int round) {
    if (pc_plane_width() == 0) {
        for (int i = 0; i < PC_TEXT_ROWS * PC_TEXT_COLS; ++i) {
            g_pc.text[i * 2]     = uint8_t('A' + (i + round) % 26);
            g_pc.text[i * 2 + 1] = uint8_t(0x17 + (round & 1) * 0x10);
        }
        return;
    }
    const int w = pc_plane_width(), h = pc_plane_height();
    const uint8_t mask = pc_video_mode(g_pc.video_mode)->colour_mask;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) g_pc.plane[y][x] = uint8_t((x / 4 + y / 4 + round) & mask);
    g_pc.plane_rows_set = PC_PLANE_HEIGHT;  // written past the machine: every row may hold a dot
}

struct Kind {
    const char* name;
    int mode;
};
constexpr Kind KINDS[] = {{"text 80 x 25", 3},        {"mode 4, 320 x 200", 4},   {"mode 6, 640 x 200", 6},
                          {"mode 13, 320 x 200", 13}, {"mode 14, 640 x 200", 14}, {"mode 16, 640 x 350", 16}};

double renderer_fps(int mode, double seconds) {
    app_reset_all(nullptr);
    pc_bios_set_mode(uint8_t(mode));
    RenderState st;
    render_reset(&st);
    int frames    = 0;
    const auto t0 = Clock::now();
    while (seconds_since(t0) < seconds) {
        change_everything(frames);
        render_update(&st, render_screen_from_pc(), uint64_t(frames));
        ++frames;
    }
    return frames / seconds_since(t0);
}

double window_fps(int mode, double seconds) {
    pc_bios_set_mode(uint8_t(mode));
    g_pc.cursor_row = 25;
    int frames      = 0;
    const auto t0   = Clock::now();
    while (seconds_since(t0) < seconds) {
        change_everything(frames);
        pc_frontend_window.present(true);
        ++frames;
    }
    return frames / seconds_since(t0);
}

// One finished column of a 640 x 350 picture, then the front end's present: the time until the
// column's pixels are in the window (the frame shown), over every column of a picture.
void column_latency(std::vector<double>* us) {
    pc_bios_set_mode(16);
    pc_frontend_window.present(true);
    uint8_t colours[350];
    for (int x = 0; x < 640; ++x) {
        for (int y = 0; y < 350; ++y) colours[y] = uint8_t((x + y) & 15);
        const auto t0 = Clock::now();
        pc_write_dot_block(x, 0, 1, 350, colours, 1);
        pc_frontend_window.present(true);
        us->push_back(seconds_since(t0) * 1e6);
    }
    std::sort(us->begin(), us->end());
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 1.0;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    const bool real_display = std::getenv("DISPLAY") != nullptr && std::getenv("SDL_VIDEODRIVER") == nullptr;
    if (!real_display) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    std::printf("renderer alone (frames with every cell or pixel changed):\n");
    std::vector<double> render;
    for (const Kind& k : KINDS) render.push_back(renderer_fps(k.mode, seconds));

    app_reset_all(&pc_frontend_window);
    if (pc_frontend_window.start() != 0) {
        std::fprintf(stderr, "mavrelon-bench-window: no window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetWindowSize(wnd_sdl_window(), 1280, 960);
    pc_frontend_window.poll_input(0);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(wnd_sdl_renderer(), &info);
    std::vector<double> window;
    for (const Kind& k : KINDS) window.push_back(window_fps(k.mode, seconds));
    std::vector<double> us;
    column_latency(&us);
    const int w = wnd_scaler().window_w, h = wnd_scaler().window_h;
    pc_frontend_window.stop("");

    std::printf("| screen | renderer, frames/s | window %d x %d (%s, %s), frames/s |\n|---|---|---|\n", w, h,
                SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver()
                                                       : (real_display ? "x11" : "offscreen"),
                info.name != nullptr ? info.name : "?");
    for (size_t i = 0; i < std::size(KINDS); ++i)
        std::printf("| %s | %.0f | %.0f |\n", KINDS[i].name, render[i], window[i]);
    std::printf(
        "\nfinished column to its pixels in the window (mode 16, %zu columns): median %.0f us, 99th %.0f us, "
        "most %.0f us\n",
        us.size(), us[us.size() / 2], us[us.size() * 99 / 100], us.back());
    std::printf(
        "(while a picture is computed present(false) draws at most every 16 ms, which adds up to 16 ms)\n");
    return 0;
}
