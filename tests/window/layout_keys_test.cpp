// The window front end's pieces without a display: the picture box, the scaling of frames into
// it, the keys (SDL key and text events to PC key codes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <SDL2/SDL_keyboard.h>

#include "machine/pc_keys.h"
#include "frontends/window/window.h"

namespace {

TEST(WndBox, LargestFourThreeBoxCentredOrAWholeMultiple) {
    struct Case {
        int ww, wh, fw, fh;
        WndBox box;
    };
    const Case cases[] = {
        {1280, 960, 640, 350, {0, 0, 1280, 960}},  // exactly 4:3
        {1280, 960, 640, 400, {0, 0, 1280, 960}},
        {1920, 1080, 640, 350, {240, 0, 1440, 1080}},  // pillarboxed
        {800, 1000, 640, 400, {0, 200, 800, 600}},     // letterboxed
        {641, 481, 640, 350, {0, 0, 641, 480}},
        {1920, 1400, 640, 350, {0, 0, 1920, 1400}},      // 3 x 4 of the text frame: 2.8 % off 4:3
        {1930, 1410, 640, 350, {5, 5, 1920, 1400}},      // ... centred
        {2560, 1600, 640, 350, {320, 100, 1920, 1400}},  // 3 x 4 is 90 % of the box's width
        {2500, 1875, 640, 350, {0, 0, 2500, 1875}},      // ... here 77 %: not taken
        {320, 240, 640, 350, {0, 0, 320, 240}},          // smaller than the frame
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wnd_box(c.ww, c.wh, c.fw, c.fh), c.box)
            << c.ww << " x " << c.wh << ", frame " << c.fw << " x " << c.fh;
    }
}

TEST(WndBox, InitialWindowSize) {
    struct Case {
        int uw, uh, w, h;
    };
    const Case cases[] = {{0, 0, 640, 480},       {1600, 1200, 1280, 960}, {1920, 1050, 960, 720},
                          {1280, 1024, 960, 720}, {1366, 740, 640, 480},   {3840, 2160, 2560, 1920}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        wnd_initial_size(c.uw, c.uh, &w, &h);
        EXPECT_EQ(w, c.w) << c.uw << " x " << c.uh;
        EXPECT_EQ(h, c.h) << c.uw << " x " << c.uh;
    }
}

// A frame whose every dot tells where it is, scaled into windows of several sizes: every pixel
// of the box shows the dot under its centre, every pixel outside is black, and drawing a
// rectangle again changes exactly the pixels that show it.
TEST(WndScaler, NearestNeighbourDotUnderEachPixelCentre) {
    RenderFrame f;
    f.width  = 640;
    f.height = 350;
    f.dots.resize(640 * 350);
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x)
            f.dots[size_t(y * 640 + x)] = uint32_t(y) << 16 | uint32_t(x) | 0xFF000000u;
    const uint32_t black = render_pack(PC_RGBI[0]);
    for (auto [ww, wh] : {std::pair{1280, 960}, {1000, 700}, {700, 1000}, {640, 480}, {333, 250}}) {
        WndScaler s;
        wnd_scaler_set(&s, ww, wh, 640, 350);
        std::vector<uint32_t> px(size_t(ww) * size_t(wh));
        wnd_scale_all(s, f, px.data());
        for (int y = 0; y < wh; ++y)
            for (int x = 0; x < ww; ++x) {
                const uint32_t got = px[size_t(y) * size_t(ww) + size_t(x)];
                const bool in =
                    x >= s.box.x && x < s.box.x + s.box.w && y >= s.box.y && y < s.box.y + s.box.h;
                if (!in) {
                    ASSERT_EQ(got, black) << ww << " x " << wh << " at " << x << ", " << y;
                    continue;
                }
                const int fx = int((2LL * (x - s.box.x) + 1) * 640 / (2LL * s.box.w));
                const int fy = int((2LL * (y - s.box.y) + 1) * 350 / (2LL * s.box.h));
                ASSERT_EQ(got, f.dots[size_t(fy * 640 + fx)])
                    << ww << " x " << wh << " at " << x << ", " << y;
            }
        // The pixels showing dots (100..107, 42..55), a text cell, and only those.
        std::vector<uint32_t> again = px;
        for (int y = 42; y < 56; ++y)
            for (int x = 100; x < 108; ++x) f.dots[size_t(y * 640 + x)] ^= 0x00808080u;
        wnd_scale_rect(s, f, RenderRect{100, 42, 8, 14}, again.data());
        const SDL_Rect r = wnd_scaled_rect(s, RenderRect{100, 42, 8, 14});
        for (int y = 0; y < wh; ++y)
            for (int x = 0; x < ww; ++x) {
                const size_t i  = size_t(y) * size_t(ww) + size_t(x);
                const bool in_r = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                ASSERT_EQ(again[i] != px[i], in_r) << ww << " x " << wh << " at " << x << ", " << y;
            }
        for (int y = 42; y < 56; ++y)
            for (int x = 100; x < 108; ++x) f.dots[size_t(y * 640 + x)] ^= 0x00808080u;
    }
}

// ---------------------------------------------------------------------------------------------
// Keys.
// ---------------------------------------------------------------------------------------------
TEST(WndKeys, KeyEventsGiveThePcCodes) {
    struct Case {
        SDL_Keycode sym;
        uint16_t mod;
        WndKeyAction action;
        int code;
    };
    const Case cases[] = {
        {SDLK_RETURN, KMOD_NONE, WND_KEY_CODE, 13},
        {SDLK_KP_ENTER, KMOD_NONE, WND_KEY_CODE, 13},
        {SDLK_RETURN, KMOD_LCTRL, WND_KEY_CODE, 10},
        {SDLK_RETURN, KMOD_LALT, WND_KEY_FULLSCREEN, 0},
        {SDLK_ESCAPE, KMOD_NONE, WND_KEY_CODE, 27},
        {SDLK_BACKSPACE, KMOD_NONE, WND_KEY_CODE, 8},
        {SDLK_TAB, KMOD_NONE, WND_KEY_CODE, 9},
        {SDLK_TAB, KMOD_LSHIFT, WND_KEY_CODE, 256 + 15},
        {SDLK_F1, KMOD_NONE, WND_KEY_CODE, 315},
        {SDLK_F2, KMOD_NONE, WND_KEY_CODE, 316},
        {SDLK_F10, KMOD_NONE, WND_KEY_CODE, 256 + 68},
        {SDLK_F3, KMOD_LALT, WND_KEY_CODE, 0x16A},
        {SDLK_F10, KMOD_RALT, WND_KEY_CODE, 0x171},
        {SDLK_F1, KMOD_LSHIFT, WND_KEY_CODE, 256 + 84},
        {SDLK_UP, KMOD_NONE, WND_KEY_CODE, 328},
        {SDLK_DOWN, KMOD_NONE, WND_KEY_CODE, 336},
        {SDLK_LEFT, KMOD_NONE, WND_KEY_CODE, 331},
        {SDLK_RIGHT, KMOD_NONE, WND_KEY_CODE, 333},
        {SDLK_HOME, KMOD_NONE, WND_KEY_CODE, 327},
        {SDLK_END, KMOD_NONE, WND_KEY_CODE, 335},
        {SDLK_PAGEUP, KMOD_NONE, WND_KEY_CODE, 329},
        {SDLK_PAGEDOWN, KMOD_NONE, WND_KEY_CODE, 337},
        {SDLK_INSERT, KMOD_NONE, WND_KEY_CODE, 338},
        {SDLK_DELETE, KMOD_NONE, WND_KEY_CODE, 339},
        {SDLK_HOME, KMOD_RCTRL, WND_KEY_CODE, 375},
        {SDLK_END, KMOD_LCTRL, WND_KEY_CODE, 373},
        // The keypad: with Num Lock off the keys under the digits, with it on the digits (text).
        {SDLK_KP_7, KMOD_NONE, WND_KEY_CODE, 327},
        {SDLK_KP_8, KMOD_NONE, WND_KEY_CODE, 328},
        {SDLK_KP_3, KMOD_NONE, WND_KEY_CODE, 337},
        {SDLK_KP_0, KMOD_NONE, WND_KEY_CODE, 338},
        {SDLK_KP_PERIOD, KMOD_NONE, WND_KEY_CODE, 339},
        {SDLK_KP_1, KMOD_LCTRL, WND_KEY_CODE, 373},
        {SDLK_KP_5, KMOD_NONE, WND_KEY_SWALLOW, 0},
        {SDLK_KP_7, KMOD_NUM, WND_KEY_TEXT, 0},
        {SDLK_KP_PLUS, KMOD_NONE, WND_KEY_TEXT, 0},
        // Letters and digits: plain, shifted or with Caps Lock they come as text.
        {SDLK_a, KMOD_NONE, WND_KEY_TEXT, 0},
        {SDLK_a, KMOD_LSHIFT, WND_KEY_TEXT, 0},
        {SDLK_a, KMOD_CAPS, WND_KEY_TEXT, 0},
        {SDLK_7, KMOD_NONE, WND_KEY_TEXT, 0},
        // Alt and Ctrl with them make the PC's codes.
        {SDLK_z, KMOD_LALT, WND_KEY_CODE, 300},
        {SDLK_e, KMOD_LALT, WND_KEY_CODE, 0x112},
        {SDLK_z, KMOD_LALT | KMOD_LSHIFT, WND_KEY_CODE, 300},
        {SDLK_1, KMOD_LALT, WND_KEY_CODE, 256 + 120},
        {SDLK_0, KMOD_LALT, WND_KEY_CODE, 256 + 129},
        {SDLK_c, KMOD_LCTRL, WND_KEY_CODE, 3},
        {SDLK_z, KMOD_RCTRL, WND_KEY_CODE, 26},
        {SDLK_LEFTBRACKET, KMOD_LCTRL, WND_KEY_CODE, 27},
        {SDLK_COMMA, KMOD_LALT, WND_KEY_SWALLOW, 0},  // no PC code: typed nothing
        // AltGr types through text (a European layout's @, {, [, ...).
        {SDLK_q, KMOD_MODE, WND_KEY_TEXT, 0},
        {SDLK_q, KMOD_MODE | KMOD_RALT, WND_KEY_TEXT, 0},
        {SDLK_LSHIFT, KMOD_LSHIFT, WND_KEY_TEXT, 0},  // a modifier alone is no key
    };
    for (const Case& c : cases) {
        const WndKey k = wnd_key_down(c.sym, c.mod);
        EXPECT_EQ(k.action, c.action) << SDL_GetKeyName(c.sym) << " mod " << std::hex << c.mod;
        EXPECT_EQ(k.code, c.code) << SDL_GetKeyName(c.sym) << " mod " << std::hex << c.mod;
    }
}

TEST(WndKeys, TextInCodePage437AsTypedOnAnyLayout) {
    struct Case {
        const char* utf8;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"a", {'a'}},
        {"A", {'A'}},
        {"-1.5", {'-', '1', '.', '5'}},
        {"é", {0x82}},  // French
        {"ü", {0x81}},  // German
        {"ß", {0xE1}},  // taken for beta, as code page 437 has it
        {"ñÑ", {0xA4, 0xA5}},
        {"£", {0x9C}},
        {"½", {0xAB}},
        {"€", {}},  // not in code page 437
        {"ą", {}},
        {"\x7f", {}},
        {"\xC3", {}},  // cut off
        {"\x80"
         "b",
         {'b'}},
    };
    for (const Case& c : cases) {
        std::vector<int> got;
        wnd_text_codes(c.utf8, &got);
        EXPECT_EQ(got, c.codes) << c.utf8;
    }
}

// Events in the order SDL delivers them: a key given as a code drops the text it brings; a
// plain key's text is the key.
TEST(WndKeys, TextAfterAKeyGivenAsACodeIsDropped) {
    WndKeyState k;
    wnd_keys_reset(&k);
    std::vector<int> codes;
    // Alt+Z: key down (Alt held), its text "z", key up.
    EXPECT_EQ(wnd_keys_down(&k, SDLK_z, KMOD_LALT, &codes), WND_KEY_CODE);
    wnd_keys_text(&k, "z", &codes);
    wnd_keys_up(&k, &codes);
    // Shift+a: the text "A" is the key.
    EXPECT_EQ(wnd_keys_down(&k, SDLK_a, KMOD_LSHIFT, &codes), WND_KEY_TEXT);
    wnd_keys_text(&k, "A", &codes);
    wnd_keys_up(&k, &codes);
    // Ctrl+C brings no text; the next plain key's text is not dropped.
    wnd_keys_down(&k, SDLK_c, KMOD_LCTRL, &codes);
    wnd_keys_up(&k, &codes);
    wnd_keys_down(&k, SDLK_b, KMOD_NONE, &codes);
    wnd_keys_text(&k, "b", &codes);
    // A key still held repeating: each repeat and its text.
    wnd_keys_down(&k, SDLK_b, KMOD_NONE, &codes);
    wnd_keys_text(&k, "b", &codes);
    wnd_keys_up(&k, &codes);
    // An input method may send text with no key event at all.
    wnd_keys_text(&k, "é", &codes);
    // Alt+Enter switches to full screen and types nothing.
    EXPECT_EQ(wnd_keys_down(&k, SDLK_RETURN, KMOD_LALT, &codes), WND_KEY_FULLSCREEN);
    wnd_keys_text(&k, "\r", &codes);
    wnd_keys_up(&k, &codes);
    EXPECT_EQ(codes, (std::vector<int>{300, 'A', 3, 'b', 'b', 0x82}));
}

// Right Alt: Alt where the text is the key's own letter or there is none, AltGr where the layout
// typed something else.
TEST(WndKeys, RightAltIsAltOrAltGrAsTheTextTells) {
    WndKeyState k;
    wnd_keys_reset(&k);
    std::vector<int> codes;
    wnd_keys_down(&k, SDLK_q, KMOD_RALT, &codes);  // a German layout: AltGr+Q types @
    wnd_keys_text(&k, "@", &codes);
    wnd_keys_up(&k, &codes);
    wnd_keys_down(&k, SDLK_z, KMOD_RALT, &codes);  // a US layout: Right Alt+Z, its own letter
    wnd_keys_text(&k, "z", &codes);
    wnd_keys_up(&k, &codes);
    wnd_keys_down(&k, SDLK_e, KMOD_RALT, &codes);  // no text event at all: Alt+E at the release
    EXPECT_EQ(codes.size(), 2u) << "settled before its release";
    wnd_keys_up(&k, &codes);
    wnd_keys_down(&k, SDLK_x, KMOD_RALT, &codes);  // ... or at the next key
    wnd_keys_down(&k, SDLK_a, KMOD_NONE, &codes);
    wnd_keys_text(&k, "a", &codes);
    wnd_keys_up(&k, &codes);
    wnd_keys_down(&k, SDLK_LESS, KMOD_RALT, &codes);  // AltGr+< types | (no PC code with Alt)
    wnd_keys_text(&k, "|", &codes);
    wnd_keys_up(&k, &codes);
    wnd_keys_down(&k, SDLK_COMMA, KMOD_RALT, &codes);  // Right Alt+, on a US layout: nothing
    wnd_keys_text(&k, ",", &codes);
    wnd_keys_up(&k, &codes);
    wnd_keys_down(&k, SDLK_z, KMOD_LALT, &codes);  // Left Alt is always Alt
    wnd_keys_text(&k, "@", &codes);
    wnd_keys_up(&k, &codes);
    EXPECT_EQ(codes, (std::vector<int>{'@', 300, 0x112, 256 + 45, 'a', '|', 300}));
}

}  // namespace
