// The control keys with Shift, Ctrl and Alt through the key decoders of all three front ends:
// each must deliver what the PC keyboard (BIOS int 16h) does, written out here as the BIOS's
// own codes (a byte, or 256 + the scan code of an extended key).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/browser/browser.h"
#include "frontends/terminal/terminal.h"
#include "frontends/window/window.h"

namespace {

enum Mod { NONE, SHIFT, CTRL, ALT };
constexpr const char* MOD_NAMES[] = {"plain", "Shift", "Ctrl", "Alt"};

struct ControlKeyCase {
    const char* name;  // the browser's KeyboardEvent.key and .code
    int codepoint;     // what the kitty keyboard protocol reports (CSI codepoint ; mods u)
    SDL_Keycode sym;   // the window's key symbol
    int pc[4];         // the PC's code plain, with Shift, with Ctrl, with Alt
};
// clang-format off
constexpr ControlKeyCase CASES[] = {
    // name       cp   sym             plain shift      ctrl       alt
    {"Enter",     13,  SDLK_RETURN,    {13,  13,        10,        256 + 0x1C}},
    {"Escape",    27,  SDLK_ESCAPE,    {27,  27,        27,        256 + 0x01}},
    {"Backspace", 127, SDLK_BACKSPACE, {8,   8,         127,       256 + 0x0E}},
    {"Tab",       9,   SDLK_TAB,       {9,   256 + 0x0F, 256 + 0x94, 256 + 0xA5}},
};
// clang-format on

int terminal_code(const ControlKeyCase& c, Mod mod) {
    constexpr int TERM_MODS[] = {0, 1, 4, 2};  // the protocol's modifier bits (its value - 1)
    const std::string bytes =
        mod == NONE ? "\x1b[" + std::to_string(c.codepoint) + "u"
                    : "\x1b[" + std::to_string(c.codepoint) + ";" + std::to_string(1 + TERM_MODS[mod]) + "u";
    TermKeyDecoder d;
    term_keys_reset(&d);
    std::vector<int> keys;
    term_keys_feed(&d, bytes.data(), bytes.size(), 1000, &keys, nullptr);
    term_keys_tick(&d, 2000, &keys);
    return keys.size() == 1 ? keys[0] : -1000 - int(keys.size());
}

WndKey window_key(const ControlKeyCase& c, Mod mod) {
    constexpr uint16_t SDL_MODS[] = {KMOD_NONE, KMOD_LSHIFT, KMOD_LCTRL, KMOD_LALT};
    return wnd_key_down(c.sym, SDL_MODS[mod]);
}

int browser_code(const ControlKeyCase& c, Mod mod) {
    constexpr int BROWSER_MODS[] = {0, BROWSER_MOD_SHIFT, BROWSER_MOD_CTRL, BROWSER_MOD_ALT};
    return browser_key_code(c.name, c.name, BROWSER_MODS[mod]);
}

TEST(ControlKeys, EveryFrontEndDeliversThePcKeyboardsCodes) {
    for (const ControlKeyCase& c : CASES) {
        for (Mod mod : {NONE, SHIFT, CTRL, ALT}) {
            SCOPED_TRACE(std::string(MOD_NAMES[mod]) + " " + c.name);
            const int want = c.pc[mod];
            EXPECT_EQ(terminal_code(c, mod), want) << "terminal";
            EXPECT_EQ(browser_code(c, mod), want) << "page";
            const WndKey w = window_key(c, mod);
            if (c.sym == SDLK_RETURN && mod == ALT) {
                // The window keeps Alt+Enter for switching to full screen and back.
                EXPECT_EQ(w.action, WND_KEY_FULLSCREEN) << "window";
            } else {
                EXPECT_EQ(w.action, WND_KEY_CODE) << "window";
                EXPECT_EQ(w.code, want) << "window";
            }
        }
    }
}

}  // namespace
