// The window front end: the emulated PC in a desktop window through SDL2. The renderer makes the
// frame, layout.cpp scales what changed into a window-sized texture, and SDL shows it 1:1;
// keys come from SDL's key and text events. Closing the window ends the program as Q from the
// main menu would (status 0); no file is open at any moment the keyboard is looked at.
#include <SDL2/SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "machine/cp437.h"
#include "frontends/window/window.h"

namespace {

constexpr int FRAME_MS      = 16;  // about 60 frames a second while a picture is computed
constexpr int MIN_W         = 320;
constexpr int MIN_H         = 240;
constexpr int BELL_HZ       = 880;
constexpr int BELL_MS       = 120;
constexpr int BELL_RATE     = 44100;
constexpr int FLASH_MS      = 60;
constexpr int CLOSED_STATUS = 0;  // closing the window is a normal end

struct Win {
    bool started;
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    int tex_w, tex_h;
    RenderState render;
    WinScaler scaler;
    std::vector<uint32_t> pixels;  // the texture's pixels, win_w x win_h
    WinKeyState keys;
    std::vector<int> codes;
    bool fullscreen;
    bool need_full;  // scale everything again (new window size or frame size)
    bool need_show;  // show the texture again (the window was exposed)
    uint64_t last_frame_ms;
    bool audio_tried;
    SDL_AudioDeviceID audio;
    uint64_t frames;  // frames shown, for tests and the benchmark
};
Win g_window_fe = {};

uint64_t now_ms(void) { return SDL_GetTicks64(); }

void clear_marks(void) {
    std::memset(g_pc.text_dirty, 0, sizeof g_pc.text_dirty);
    g_pc.text_any_dirty = false;
    g_pc.plane_dirty    = false;
    g_pc.plane_dirty_x0 = 1;
    g_pc.plane_dirty_x1 = 0;
    g_pc.mode_changed   = false;
    g_pc.cursor_dirty   = false;
}

bool make_texture(int w, int h) {
    if (g_window_fe.texture != nullptr && g_window_fe.tex_w == w && g_window_fe.tex_h == h) return true;
    if (g_window_fe.texture != nullptr) SDL_DestroyTexture(g_window_fe.texture);
    g_window_fe.texture =
        SDL_CreateTexture(g_window_fe.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, w, h);
    g_window_fe.tex_w = g_window_fe.texture != nullptr ? w : 0;
    g_window_fe.tex_h = g_window_fe.texture != nullptr ? h : 0;
    return g_window_fe.texture != nullptr;
}

// Brings the window up to the machine's screen: what changed, scaled, then shown.
void show(bool force) {
    if (!g_window_fe.started) return;
    const uint64_t now = now_ms();
    if (!force && !g_window_fe.need_full && !g_window_fe.need_show &&
        now < g_window_fe.last_frame_ms + FRAME_MS)
        return;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(g_window_fe.renderer, &w, &h) != 0 || w <= 0 || h <= 0) return;
    const bool changed = render_update(&g_window_fe.render, render_screen_from_pc(), now);
    clear_marks();
    const RenderFrame& f = g_window_fe.render.frame;
    if (w != g_window_fe.scaler.win_w || h != g_window_fe.scaler.win_h ||
        f.width != g_window_fe.scaler.frame_w || f.height != g_window_fe.scaler.frame_h)
        g_window_fe.need_full = true;
    if (g_window_fe.need_full) {
        win_scaler_set(&g_window_fe.scaler, w, h, f.width, f.height);
        g_window_fe.pixels.resize(size_t(w) * size_t(h));
        win_scale_all(g_window_fe.scaler, f, g_window_fe.pixels.data());
        if (!make_texture(w, h)) return;
        SDL_UpdateTexture(g_window_fe.texture, nullptr, g_window_fe.pixels.data(), w * 4);
    } else if (changed) {
        for (const RenderRect& r : g_window_fe.render.dirty) {
            win_scale_rect(g_window_fe.scaler, f, r, g_window_fe.pixels.data());
            const SDL_Rect wr = win_scaled_rect(g_window_fe.scaler, r);
            if (wr.w <= 0 || wr.h <= 0) continue;
            SDL_UpdateTexture(g_window_fe.texture, &wr,
                              g_window_fe.pixels.data() + size_t(wr.y) * size_t(w) + size_t(wr.x), w * 4);
        }
    }
    if (g_window_fe.need_full || changed || g_window_fe.need_show) {
        SDL_RenderCopy(g_window_fe.renderer, g_window_fe.texture, nullptr, nullptr);
        SDL_RenderPresent(g_window_fe.renderer);
        ++g_window_fe.frames;
        g_window_fe.last_frame_ms = now;
    }
    g_window_fe.need_full = false;
    g_window_fe.need_show = false;
}

void toggle_fullscreen(void) {
    g_window_fe.fullscreen = !g_window_fe.fullscreen;
    SDL_SetWindowFullscreen(g_window_fe.window, g_window_fe.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    g_window_fe.need_full = true;
}

void handle(const SDL_Event& ev) {
    switch (ev.type) {
        case SDL_QUIT:
            pc_exit(CLOSED_STATUS);
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    pc_exit(CLOSED_STATUS);
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                    g_window_fe.need_full = true;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                    g_window_fe.need_show = true;
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN:
            g_window_fe.codes.clear();
            if (win_keys_down(&g_window_fe.keys, ev.key.keysym.sym, ev.key.keysym.mod, &g_window_fe.codes) ==
                WIN_KEY_FULLSCREEN)
                toggle_fullscreen();
            for (int c : g_window_fe.codes) pc_key_feed_code(c);
            break;
        case SDL_KEYUP:
            g_window_fe.codes.clear();
            win_keys_up(&g_window_fe.keys, &g_window_fe.codes);
            for (int c : g_window_fe.codes) pc_key_feed_code(c);
            break;
        case SDL_TEXTINPUT:
            g_window_fe.codes.clear();
            win_keys_text(&g_window_fe.keys, ev.text.text, &g_window_fe.codes);
            for (int c : g_window_fe.codes) pc_key_feed_code(c);
            break;
        default:
            break;
    }
}

// Takes in every event waiting, after waiting up to `wait_ms` for the first (-1: no limit).
void take_events(int wait_ms) {
    SDL_Event ev;
    const bool got = wait_ms == 0  ? SDL_PollEvent(&ev) != 0
                     : wait_ms < 0 ? SDL_WaitEvent(&ev) != 0
                                   : SDL_WaitEventTimeout(&ev, wait_ms) != 0;
    if (!got) return;
    handle(ev);
    while (SDL_PollEvent(&ev) != 0) handle(ev);
}

int blink_wait(int wait_ms) {
    const int blink = render_next_blink_ms(&g_window_fe.render, now_ms());
    return blink >= 0 && (wait_ms < 0 || blink < wait_ms) ? blink : wait_ms;
}

// SDL falls back on a display in memory when no real one opens; that shows nothing to anyone, so
// it counts only when asked for by name (SDL_VIDEODRIVER, as the tests do).
bool shows_on_a_screen(void) {
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked  = std::getenv("SDL_VIDEODRIVER");
    if (driver == nullptr) return false;
    const bool in_memory = std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
    return !in_memory || (asked != nullptr && std::strcmp(asked, driver) == 0);
}

// ---------------------------------------------------------------------------------------------
// The front-end table.
// ---------------------------------------------------------------------------------------------
int frontend_start(void) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "mavrelon: cannot open a window: %s\n", SDL_GetError());
        return 2;
    }
    if (!shows_on_a_screen()) {
        std::fprintf(stderr, "mavrelon: cannot open a window: no display could be opened (DISPLAY is %s)\n",
                     std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "not set");
        SDL_Quit();
        return 2;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_Rect usable{};
    int w = 0, h = 0;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        win_initial_size(usable.w, usable.h, &w, &h);
    else
        win_initial_size(0, 0, &w, &h);
    g_window_fe.window = SDL_CreateWindow(WIN_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (g_window_fe.window != nullptr) {
        g_window_fe.renderer = SDL_CreateRenderer(g_window_fe.window, -1, 0);
        if (g_window_fe.renderer == nullptr)
            g_window_fe.renderer = SDL_CreateRenderer(g_window_fe.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (g_window_fe.window == nullptr || g_window_fe.renderer == nullptr) {
        std::fprintf(stderr, "mavrelon: cannot open a window: %s\n", SDL_GetError());
        if (g_window_fe.window != nullptr) SDL_DestroyWindow(g_window_fe.window);
        g_window_fe.window = nullptr;
        SDL_Quit();
        return 2;
    }
    SDL_SetWindowMinimumSize(g_window_fe.window, MIN_W, MIN_H);
    SDL_StartTextInput();
    render_reset(&g_window_fe.render);
    win_keys_reset(&g_window_fe.keys);
    g_window_fe.scaler        = WinScaler{};
    g_window_fe.texture       = nullptr;
    g_window_fe.tex_w         = 0;
    g_window_fe.tex_h         = 0;
    g_window_fe.fullscreen    = false;
    g_window_fe.need_full     = true;
    g_window_fe.need_show     = true;
    g_window_fe.last_frame_ms = 0;
    g_window_fe.audio_tried   = false;
    g_window_fe.audio         = 0;
    g_window_fe.frames        = 0;
    g_window_fe.started       = true;
    show(true);
    return 0;
}

void frontend_present(bool force) {
    if (!g_window_fe.started) return;
    SDL_PumpEvents();  // keeps the window answering the desktop while a picture is computed
    show(force);
}

bool frontend_poll_input(int timeout_ms) {
    if (!g_window_fe.started) return false;
    const uint64_t until = timeout_ms < 0 ? 0 : now_ms() + uint64_t(timeout_ms);
    for (;;) {
        const size_t before = pc_keys_pending();
        int wait            = timeout_ms < 0 ? -1 : int(until > now_ms() ? until - now_ms() : 0);
        if (wait != 0) wait = blink_wait(wait);
        take_events(wait);
        if (wait != 0 || g_window_fe.need_full || g_window_fe.need_show) show(true);
        if (pc_keys_pending() > before) return true;
        if (timeout_ms >= 0 && now_ms() >= until) return true;
    }
}

void frontend_pause(uint32_t microseconds) {
    if (!g_window_fe.started) return;
    show(microseconds >= FRAME_MS * 1000u);
    using clock    = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::microseconds(microseconds);
    for (;;) {
        const auto now = clock::now();
        if (now >= end) break;
        const int64_t left_us = std::chrono::duration_cast<std::chrono::microseconds>(end - now).count();
        if (left_us >= 2000) {
            take_events(blink_wait(int(left_us / 1000) - 1));
            if (g_window_fe.need_full || g_window_fe.need_show ||
                render_next_blink_ms(&g_window_fe.render, now_ms()) == 0)
                show(true);
        } else {
            take_events(0);
            std::this_thread::sleep_for(std::chrono::microseconds(left_us));
        }
    }
    take_events(0);
}

void tone(void) {
    std::vector<int16_t> samples(size_t(BELL_RATE * BELL_MS / 1000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i * 2 * BELL_HZ / BELL_RATE) % 2 == 0 ? 3000 : -3000;  // a square wave, as the speaker
    SDL_QueueAudio(g_window_fe.audio, samples.data(), Uint32(samples.size() * sizeof(int16_t)));
    SDL_PauseAudioDevice(g_window_fe.audio, 0);
}

void frontend_bell(void) {
    if (!g_window_fe.started) return;
    if (!g_window_fe.audio_tried) {
        g_window_fe.audio_tried = true;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec want{};
            want.freq         = BELL_RATE;
            want.format       = AUDIO_S16SYS;
            want.channels     = 1;
            want.samples      = 1024;
            g_window_fe.audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        }
    }
    if (g_window_fe.audio != 0) {
        tone();
        return;
    }
    // No sound: the window flashes white for a moment instead.
    SDL_SetRenderDrawColor(g_window_fe.renderer, 255, 255, 255, 255);
    SDL_RenderClear(g_window_fe.renderer);
    SDL_RenderPresent(g_window_fe.renderer);
    SDL_Delay(FLASH_MS);
    g_window_fe.need_show = true;
    show(true);
}

void frontend_stop(const std::string& last_words) {
    if (!g_window_fe.started) return;
    g_window_fe.started = false;
    if (g_window_fe.audio != 0) SDL_CloseAudioDevice(g_window_fe.audio);
    if (g_window_fe.texture != nullptr) SDL_DestroyTexture(g_window_fe.texture);
    SDL_DestroyRenderer(g_window_fe.renderer);
    SDL_DestroyWindow(g_window_fe.window);
    g_window_fe.texture  = nullptr;
    g_window_fe.renderer = nullptr;
    g_window_fe.window   = nullptr;
    g_window_fe.audio    = 0;
    SDL_Quit();
    // The program's last words (its farewell) on standard output, in UTF-8.
    std::fputs(cp437_text_utf8(last_words).c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

const PcFrontEnd pc_frontend_window = {
    .name       = "window",
    .start      = frontend_start,
    .present    = frontend_present,
    .poll_input = frontend_poll_input,
    .bell       = frontend_bell,
    .pause      = frontend_pause,
    .stop       = frontend_stop,
};

SDL_Window* win_sdl_window(void) { return g_window_fe.window; }
SDL_Renderer* win_sdl_renderer(void) { return g_window_fe.renderer; }
uint64_t win_frames_shown(void) { return g_window_fe.frames; }
const std::vector<uint32_t>& win_pixels(void) { return g_window_fe.pixels; }
const WinScaler& win_scaler(void) { return g_window_fe.scaler; }

bool win_read_back(std::vector<uint32_t>* out) {
    if (!g_window_fe.started || g_window_fe.texture == nullptr) return false;
    // Drawn again first: after a present the renderer's buffer may hold anything.
    SDL_RenderCopy(g_window_fe.renderer, g_window_fe.texture, nullptr, nullptr);
    out->assign(size_t(g_window_fe.tex_w) * size_t(g_window_fe.tex_h), 0);
    return SDL_RenderReadPixels(g_window_fe.renderer, nullptr, SDL_PIXELFORMAT_RGBA32, out->data(),
                                g_window_fe.tex_w * 4) == 0;
}
