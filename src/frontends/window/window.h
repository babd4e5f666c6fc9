// The window front end of the emulated PC (SDL2), in pieces that can be tested without a
// display: the picture box and the scaling of the renderer's frame into it, the keys (SDL key
// and text events to PC key codes). Window coordinates are pixels of the window's drawable area
// from its top left.
#pragma once

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_rect.h>
#include <SDL2/SDL_render.h>
#include <SDL2/SDL_video.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/pc.h"
#include "frontends/render/render.h"

constexpr const char* WND_TITLE = "Mavrelon";

// ---------------------------------------------------------------------------------------------
// layout.cpp: where the frame goes and which frame dot each window pixel shows.
// ---------------------------------------------------------------------------------------------
struct WndBox {
    int x, y, w, h;
    bool operator==(const WndBox&) const = default;
};
// The box the frame is shown in: the largest 4:3 box of the window, centred (letterboxed); but
// when a whole multiple of the frame (each dot an equal block) has the 4:3 shape within 3 % and
// is not much smaller (at least 80 % of the box's width), that one.
WndBox wnd_box(int window_w, int window_h, int frame_w, int frame_h);
// The initial window: the largest 640 x 480 multiple (1, 1.5, 2, 3, ...) within 90 % of the
// usable screen area; 640 x 480 when the area is unknown (0).
void wnd_initial_size(int usable_w, int usable_h, int* w, int* h);

// Nearest neighbour from the frame to the box: window pixel `offset` (from the box's edge)
// shows frame dot ((2 offset + 1) frame / (2 box)), the dot under the pixel's centre.
struct WndScaler {
    int window_w, window_h;
    int frame_w, frame_h;
    WndBox box;
    std::vector<int> dot_x, dot_y;      // per box column / row: the frame dot it shows
    std::vector<int> first_x, first_y;  // per frame dot (and one past the last): first box column / row
};
void wnd_scaler_set(WndScaler* s, int window_w, int window_h, int frame_w, int frame_h);
// The window rectangle that shows frame rectangle `r`.
SDL_Rect wnd_scaled_rect(const WndScaler& s, const RenderRect& r);
// Fills the window pixels (window_w x window_h, row by row) that show frame rectangle `r`.
void wnd_scale_rect(const WndScaler& s, const RenderFrame& f, const RenderRect& r, uint32_t* pixels);
// Every window pixel: black around the box, the frame in it.
void wnd_scale_all(const WndScaler& s, const RenderFrame& f, uint32_t* pixels);

// ---------------------------------------------------------------------------------------------
// keys.cpp: SDL key and text events to PC key codes.
// ---------------------------------------------------------------------------------------------
enum WndKeyAction {
    WND_KEY_TEXT,        // nothing from the key itself: the text event it brings is the key
    WND_KEY_CODE,        // a PC key code (its text event, if any, is dropped)
    WND_KEY_SWALLOW,     // no PC key (an Alt combination the PC has no code for); drop its text
    WND_KEY_FULLSCREEN,  // Alt+Enter: switch between window and full screen
};
struct WndKey {
    WndKeyAction action;
    int code;
};
// A key pressed, with SDL's modifier state at that moment. Left Alt and Right Alt are Alt;
// AltGr (KMOD_MODE) is not: what it types comes as text.
WndKey wnd_key_down(SDL_Keycode sym, uint16_t mod);
// Typed text (UTF-8): the code page 437 byte of each character; characters the PC has not are
// dropped.
void wnd_text_codes(const char* utf8, std::vector<int>* codes);

// What the front end keeps between key events: a text event that follows a key already given
// as a code is dropped. Right Alt with a key waits for the text event: a character other than
// the key's own is what AltGr typed (a German layout's @ on Q), else it is Alt with the key; with
// no text event the release or the next key settles it as Alt. Fed in event order, the state is
// right even when a whole press and release came in one batch.
struct WndKeyState {
    bool drop_text;
    bool pending;    // a Right Alt combination waiting for its text event
    int code;        // ... its PC code (0: none)
    char32_t plain;  // ... the key's own character
};
void wnd_keys_reset(WndKeyState* k);
// Key down: returns the action; codes go to `codes`.
WndKeyAction wnd_keys_down(WndKeyState* k, SDL_Keycode sym, uint16_t mod, std::vector<int>* codes);
void wnd_keys_up(WndKeyState* k, std::vector<int>* codes);
void wnd_keys_text(WndKeyState* k, const char* utf8, std::vector<int>* codes);

// ---------------------------------------------------------------------------------------------
// window.cpp: the front end (pc_frontend_window, declared in pc.h), and what tests and the
// benchmark may look at while it runs.
// ---------------------------------------------------------------------------------------------
SDL_Window* wnd_sdl_window(void);
SDL_Renderer* wnd_sdl_renderer(void);
uint64_t wnd_frames_shown(void);                // frames shown since the start
const std::vector<uint32_t>& wnd_pixels(void);  // the window's pixels as last scaled
const WndScaler& wnd_scaler(void);
// What the window shows, read back from the renderer (window_w x window_h, as wnd_pixels); false when
// it cannot be read.
bool wnd_read_back(std::vector<uint32_t>* out);
