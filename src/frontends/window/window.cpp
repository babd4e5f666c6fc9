// The window front end: the emulated PC in a desktop window through SDL2. The renderer makes the
// frame, layout.cpp scales what changed into a window-sized texture, and SDL shows it 1:1;
// keys come from SDL's key and text events. Closing the window ends the program as Q from the
// main menu would (status 0); no file is open at any moment the keyboard is looked at.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "machine/frontend_kit.h"
#include "frontends/window/window.h"

// Xlib last: its macros (None, Bool, Status, ...) would reach into the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

constexpr int MIN_W         = 320;
constexpr int MIN_H         = 240;
constexpr int BELL_HZ       = 880;
constexpr int BELL_MS       = 120;
constexpr int BELL_RATE     = 44100;
constexpr int FLASH_MS      = 60;
constexpr int CLOSED_STATUS = 0;  // closing the window is a normal end

struct WndState {
    bool started;
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    int tex_w, tex_h;
    RenderState render;
    WndScaler scaler;
    std::vector<uint32_t> pixels;  // the texture's pixels, window_w x window_h
    WndKeyState keys;
    std::vector<int> codes;
    bool fullscreen;
    bool need_full;  // scale everything again (new window size or frame size)
    bool need_show;  // show the texture again (the window was exposed)
    uint64_t last_frame_ms;
    bool audio_tried;
    SDL_AudioDeviceID audio;
    uint64_t frames;          // frames shown, for tests and the benchmark
    uint64_t title_until_ms;  // when the notice in the title goes, 0 when none is shown
    bool closing;             // the window is being taken down
};
WndState g_window_fe = {};

// Xlib ends the process at a protocol error. While the window is up that stays so; once it is
// being taken down the errors are dropped: SDL may then still wake the window it has just
// destroyed (a request on a connection of its own), and the program, ending well, would end
// with the status of an X error instead.
XErrorHandler g_x_errors_before = nullptr;
int x_error(Display* d, XErrorEvent* e) {
    if (g_window_fe.closing || g_x_errors_before == nullptr) return 0;
    return g_x_errors_before(d, e);
}

uint64_t now_ms(void) { return SDL_GetTicks64(); }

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
        now < g_window_fe.last_frame_ms + KIT_FRAME_MS)
        return;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(g_window_fe.renderer, &w, &h) != 0 || w <= 0 || h <= 0) return;
    const bool changed = render_update(&g_window_fe.render, render_screen_from_pc(), now);
    kit_clear_marks();
    const RenderFrame& f = g_window_fe.render.frame;
    if (w != g_window_fe.scaler.window_w || h != g_window_fe.scaler.window_h ||
        f.width != g_window_fe.scaler.frame_w || f.height != g_window_fe.scaler.frame_h)
        g_window_fe.need_full = true;
    if (g_window_fe.need_full) {
        wnd_scaler_set(&g_window_fe.scaler, w, h, f.width, f.height);
        g_window_fe.pixels.resize(size_t(w) * size_t(h));
        wnd_scale_all(g_window_fe.scaler, f, g_window_fe.pixels.data());
        if (!make_texture(w, h)) return;
        SDL_UpdateTexture(g_window_fe.texture, nullptr, g_window_fe.pixels.data(), w * 4);
    } else if (changed) {
        for (const RenderRect& r : g_window_fe.render.dirty) {
            wnd_scale_rect(g_window_fe.scaler, f, r, g_window_fe.pixels.data());
            const SDL_Rect wr = wnd_scaled_rect(g_window_fe.scaler, r);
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

// Whether the display can make the window full screen. On X11 a window manager does it, on
// SDL's request through _NET_WM_STATE; with none that offers it, SDL would take the display's
// size as the window's while the window keeps its own, showing a clipped corner of the screen.
bool can_be_full_screen(void) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(g_window_fe.window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return true;
    Display* d        = info.info.x11.display;
    const Window root = DefaultRootWindow(d);
    // A window manager of the common conventions names a window of its own on the root window,
    // and lists the states it honours.
    auto property = [d](Window w, const char* name, Atom type, std::vector<unsigned long>* out) {
        Atom got_type   = 0;
        int format      = 0;
        unsigned long n = 0, after = 0;
        unsigned char* items = nullptr;
        const bool ok = XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, type, &got_type,
                                           &format, &n, &after, &items) == Success &&
                        got_type == type && format == 32;
        if (ok)
            out->assign(reinterpret_cast<unsigned long*>(items), reinterpret_cast<unsigned long*>(items) + n);
        if (items != nullptr) XFree(items);
        return ok && !out->empty();
    };
    // A window named there may be gone: the error that asking it gives is not the program's end.
    XSync(d, False);
    XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::vector<unsigned long> check, again, supported;
    bool can = property(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check) &&
               // The window it names names itself too (a manager gone leaves a stale one).
               property(Window(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &again) &&
               again[0] == check[0] && property(root, "_NET_SUPPORTED", XA_ATOM, &supported);
    XSync(d, False);
    XSetErrorHandler(before);
    const Atom fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    can = can && std::find(supported.begin(), supported.end(), fullscreen) != supported.end();
    return can;
}

// Alt+Enter: full screen and back. Where the display cannot give a full-screen window the
// window stays as it is, the whole screen in its 4:3 box.
void toggle_fullscreen(void) {
    if (!g_window_fe.fullscreen && !can_be_full_screen()) return;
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
            if (wnd_keys_down(&g_window_fe.keys, ev.key.keysym.sym, ev.key.keysym.mod, &g_window_fe.codes) ==
                WND_KEY_FULLSCREEN)
                toggle_fullscreen();
            for (int c : g_window_fe.codes) pc_key_feed_code(c);
            break;
        case SDL_KEYUP:
            g_window_fe.codes.clear();
            wnd_keys_up(&g_window_fe.keys, &g_window_fe.codes);
            for (int c : g_window_fe.codes) pc_key_feed_code(c);
            break;
        case SDL_TEXTINPUT:
            g_window_fe.codes.clear();
            wnd_keys_text(&g_window_fe.keys, ev.text.text, &g_window_fe.codes);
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
    if (got) {
        handle(ev);
        while (SDL_PollEvent(&ev) != 0) handle(ev);
    }
    // The notice's time is up: the program's own title again.
    if (g_window_fe.title_until_ms != 0 && now_ms() >= g_window_fe.title_until_ms) {
        g_window_fe.title_until_ms = 0;
        SDL_SetWindowTitle(g_window_fe.window, WND_TITLE);
    }
}

// The wait up to the next blink of the cursor or the end of the notice, if sooner.
int blink_wait(int wait_ms) {
    const uint64_t now = now_ms();
    int wait           = kit_sooner(wait_ms, render_next_blink_ms(&g_window_fe.render, now));
    if (g_window_fe.title_until_ms != 0)
        wait = kit_sooner(wait, g_window_fe.title_until_ms > now ? int(g_window_fe.title_until_ms - now) : 0);
    return wait;
}

bool set_in_env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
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
// The notice in the window's title for PC_NOTICE_MS.
void frontend_notice(const std::string& text) {
    if (!g_window_fe.started) return;
    SDL_SetWindowTitle(g_window_fe.window, (std::string(WND_TITLE) + ": " + text).c_str());
    g_window_fe.title_until_ms = now_ms() + PC_NOTICE_MS;
}

int frontend_start(void) {
    // Left to itself SDL tries each display driver it has, and the Wayland library, tried last,
    // writes its own complaint (XDG_RUNTIME_DIR) before failing: with no Wayland display named,
    // only X is tried, and with no display at all nothing is, so the message below is the only one.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const bool asked   = driver != nullptr && driver[0] != '\0';
    if (!asked && !set_in_env("WAYLAND_DISPLAY")) {
        if (!set_in_env("DISPLAY")) {
            std::fputs("mavrelon: cannot open a window: no display is set (DISPLAY, WAYLAND_DISPLAY)\n",
                       stderr);
            return 2;
        }
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11",
                                SDL_HINT_OVERRIDE);  // over an empty SDL_VIDEODRIVER
    }
    // Before SDL's own handler, which hands on to the one it found.
    if (g_x_errors_before == nullptr) g_x_errors_before = XSetErrorHandler(x_error);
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
        wnd_initial_size(usable.w, usable.h, &w, &h);
    else
        wnd_initial_size(0, 0, &w, &h);
    g_window_fe.window = SDL_CreateWindow(WND_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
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
    wnd_keys_reset(&g_window_fe.keys);
    g_window_fe.scaler         = WndScaler{};
    g_window_fe.texture        = nullptr;
    g_window_fe.tex_w          = 0;
    g_window_fe.tex_h          = 0;
    g_window_fe.fullscreen     = false;
    g_window_fe.need_full      = true;
    g_window_fe.need_show      = true;
    g_window_fe.last_frame_ms  = 0;
    g_window_fe.audio_tried    = false;
    g_window_fe.audio          = 0;
    g_window_fe.frames         = 0;
    g_window_fe.title_until_ms = 0;
    g_window_fe.closing        = false;
    g_window_fe.started        = true;
    g_pc.notice_sink           = frontend_notice;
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
    const uint64_t until = kit_deadline(timeout_ms, now_ms());
    for (;;) {
        const size_t before = pc_keys_pending();
        int wait            = kit_time_left(timeout_ms, until, now_ms());
        if (wait != 0) wait = blink_wait(wait);
        take_events(wait);
        if (wait != 0 || g_window_fe.need_full || g_window_fe.need_show) show(true);
        if (pc_keys_pending() > before) return true;
        if (timeout_ms >= 0 && now_ms() >= until) return true;
    }
}

void frontend_pause(uint32_t microseconds) {
    if (!g_window_fe.started) return;
    show(microseconds >= KIT_FRAME_MS * 1000u);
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
    g_window_fe.closing = true;
    if (g_pc.notice_sink == frontend_notice) g_pc.notice_sink = nullptr;
    if (g_window_fe.audio != 0) SDL_CloseAudioDevice(g_window_fe.audio);
    if (g_window_fe.texture != nullptr) SDL_DestroyTexture(g_window_fe.texture);
    SDL_DestroyRenderer(g_window_fe.renderer);
    SDL_DestroyWindow(g_window_fe.window);
    g_window_fe.texture  = nullptr;
    g_window_fe.renderer = nullptr;
    g_window_fe.window   = nullptr;
    g_window_fe.audio    = 0;
    SDL_Quit();
    // The program's last words (its farewell) on standard output.
    std::fputs(kit_last_words(last_words).c_str(), stdout);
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

SDL_Window* wnd_sdl_window(void) { return g_window_fe.window; }
SDL_Renderer* wnd_sdl_renderer(void) { return g_window_fe.renderer; }
uint64_t wnd_frames_shown(void) { return g_window_fe.frames; }
const std::vector<uint32_t>& wnd_pixels(void) { return g_window_fe.pixels; }
const WndScaler& wnd_scaler(void) { return g_window_fe.scaler; }

bool wnd_read_back(std::vector<uint32_t>* out) {
    if (!g_window_fe.started || g_window_fe.texture == nullptr) return false;
    // Drawn again first: after a present the renderer's buffer may hold anything.
    SDL_RenderCopy(g_window_fe.renderer, g_window_fe.texture, nullptr, nullptr);
    out->assign(size_t(g_window_fe.tex_w) * size_t(g_window_fe.tex_h), 0);
    return SDL_RenderReadPixels(g_window_fe.renderer, nullptr, SDL_PIXELFORMAT_RGBA32, out->data(),
                                g_window_fe.tex_w * 4) == 0;
}
