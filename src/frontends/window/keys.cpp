// SDL key and text events to PC key codes. Keys that type a character (letters, digits,
// punctuation, with Shift, Caps Lock or AltGr, on any layout) come through SDL's text events,
// which carry the character the layout gives; every other key, and Ctrl or Alt with a key,
// comes from the key event with the PC's code.
#include <iterator>

#include "machine/cp437.h"
#include "machine/frontend_kit.h"
#include "machine/pc_keys.h"
#include "frontends/window/window.h"

namespace {

struct NavSym {
    SDL_Keycode sym;
    PcNavKey nav;
};
// clang-format off
constexpr NavSym NAV_SYMS[] = {
    {SDLK_F1,     PC_NAV_F1},   {SDLK_F2,       PC_NAV_F2},   {SDLK_F3,     PC_NAV_F3},
    {SDLK_F4,     PC_NAV_F4},   {SDLK_F5,       PC_NAV_F5},   {SDLK_F6,     PC_NAV_F6},
    {SDLK_F7,     PC_NAV_F7},   {SDLK_F8,       PC_NAV_F8},   {SDLK_F9,     PC_NAV_F9},
    {SDLK_F10,    PC_NAV_F10},  {SDLK_F11,      PC_NAV_F11},  {SDLK_F12,    PC_NAV_F12},
    {SDLK_HOME,   PC_NAV_HOME}, {SDLK_UP,       PC_NAV_UP},   {SDLK_PAGEUP, PC_NAV_PGUP},
    {SDLK_LEFT,   PC_NAV_LEFT}, {SDLK_RIGHT,    PC_NAV_RIGHT},{SDLK_END,    PC_NAV_END},
    {SDLK_DOWN,   PC_NAV_DOWN}, {SDLK_PAGEDOWN, PC_NAV_PGDN}, {SDLK_INSERT, PC_NAV_INS},
    {SDLK_DELETE, PC_NAV_DEL},
};
// clang-format on
static_assert(std::size(NAV_SYMS) == PC_NAV_COUNT);

// The keypad with Num Lock off: the keys printed under the digits.
// clang-format off
constexpr NavSym KEYPAD_SYMS[] = {
    {SDLK_KP_7, PC_NAV_HOME}, {SDLK_KP_8, PC_NAV_UP},   {SDLK_KP_9, PC_NAV_PGUP},
    {SDLK_KP_4, PC_NAV_LEFT},                           {SDLK_KP_6, PC_NAV_RIGHT},
    {SDLK_KP_1, PC_NAV_END},  {SDLK_KP_2, PC_NAV_DOWN}, {SDLK_KP_3, PC_NAV_PGDN},
    {SDLK_KP_0, PC_NAV_INS},                            {SDLK_KP_PERIOD, PC_NAV_DEL},
};
// clang-format on
static_assert(std::size(KEYPAD_SYMS) == 10);

int nav_of(const NavSym* table, size_t n, SDL_Keycode sym) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].sym == sym) return table[i].nav;
    return -1;
}

constexpr WndKey code(int c) { return WndKey{WND_KEY_CODE, c}; }
constexpr WndKey TEXT = WndKey{WND_KEY_TEXT, 0};

}  // namespace

WndKey wnd_key_down(SDL_Keycode sym, uint16_t mod) {
    const bool shift = (mod & KMOD_SHIFT) != 0;
    const bool ctrl  = (mod & KMOD_CTRL) != 0;
    const bool alt   = (mod & KMOD_ALT) != 0 && (mod & KMOD_MODE) == 0;
    switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            if (alt) return WndKey{WND_KEY_FULLSCREEN, 0};  // the window's own, before the PC's
            return code(kit_control_code(KIT_KEY_ENTER, shift, ctrl, alt));
        case SDLK_ESCAPE:
            return code(kit_control_code(KIT_KEY_ESC, shift, ctrl, alt));
        case SDLK_BACKSPACE:
            return code(kit_control_code(KIT_KEY_BACKSPACE, shift, ctrl, alt));
        case SDLK_TAB:
            return code(kit_control_code(KIT_KEY_TAB, shift, ctrl, alt));
        default:
            break;
    }
    int nav = nav_of(NAV_SYMS, std::size(NAV_SYMS), sym);
    if (nav < 0 && (mod & KMOD_NUM) == 0) nav = nav_of(KEYPAD_SYMS, std::size(KEYPAD_SYMS), sym);
    if (nav >= 0) return code(pc_nav_code(PcNavKey(nav), shift, ctrl, alt));
    if (sym == SDLK_KP_5 && (mod & KMOD_NUM) == 0) return WndKey{WND_KEY_SWALLOW, 0};
    // Printable keys: plain ones type through the text event; Alt and Ctrl make PC codes. SDL
    // names a letter key by the letter the layout puts on it.
    if (sym >= 32 && sym < 127 && (alt || ctrl)) {
        const int c = alt ? pc_alt_code(int(sym)) : pc_ctrl_code(int(sym));
        return c != 0 ? code(c) : WndKey{WND_KEY_SWALLOW, 0};
    }
    return TEXT;
}

void wnd_text_codes(const char* utf8, std::vector<int>* codes) {
    char32_t cp = 0;
    for (size_t n = 0; (n = utf8_next(utf8, &cp)) != 0; utf8 += n) {
        if (cp == 0) continue;  // no whole character
        // Control characters are keys of their own (the key event gives them), never typed text.
        const uint8_t b = cp < 0x20 ? 0 : cp437_from_unicode(cp);
        if (b != 0) codes->push_back(b);
    }
}

void wnd_keys_reset(WndKeyState* k) {
    k->drop_text = false;
    k->pending   = false;
    k->code      = 0;
    k->plain     = 0;
}

namespace {
// A Right Alt combination held back: given as its PC code (if any), or left out.
void settle(WndKeyState* k, std::vector<int>* codes) {
    if (k->pending && k->code != 0) codes->push_back(k->code);
    k->pending = false;
}
}  // namespace

WndKeyAction wnd_keys_down(WndKeyState* k, SDL_Keycode sym, uint16_t mod, std::vector<int>* codes) {
    settle(k, codes);
    const WndKey key = wnd_key_down(sym, mod);
    // Right Alt is AltGr on many layouts, and the desktop may report it as Alt: the combination
    // waits for the text event, which tells whether it typed a character of its own.
    const bool right_alt = (mod & KMOD_RALT) && !(mod & (KMOD_LALT | KMOD_CTRL)) && sym >= 32 && sym < 127;
    if (right_alt && (key.action == WND_KEY_CODE || key.action == WND_KEY_SWALLOW)) {
        k->pending   = true;
        k->code      = key.action == WND_KEY_CODE ? key.code : 0;
        k->plain     = char32_t(sym);
        k->drop_text = false;
        return key.action;
    }
    k->drop_text = key.action != WND_KEY_TEXT;
    if (key.action == WND_KEY_CODE) codes->push_back(key.code);
    return key.action;
}

void wnd_keys_up(WndKeyState* k, std::vector<int>* codes) {
    settle(k, codes);
    k->drop_text = false;
}

void wnd_keys_text(WndKeyState* k, const char* utf8, std::vector<int>* codes) {
    if (k->pending) {
        // The key's own letter (in either case) is Alt with it; another character is AltGr's.
        std::vector<int> typed;
        wnd_text_codes(utf8, &typed);
        const bool own = typed.size() == 1 && typed[0] < 128 &&
                         (char32_t(typed[0]) == k->plain || char32_t(typed[0] | 0x20) == k->plain);
        if (own) {
            settle(k, codes);
        } else {
            k->pending = false;
            codes->insert(codes->end(), typed.begin(), typed.end());
        }
        return;
    }
    if (k->drop_text) {
        k->drop_text = false;
        return;
    }
    wnd_text_codes(utf8, codes);
}
