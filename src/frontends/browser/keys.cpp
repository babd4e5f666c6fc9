// Page key events as PC key codes. The browser names each key twice: `key`, what it types or its
// name ("a", "A", "F1", "ArrowUp"), and `code`, the physical key ("KeyA", "Digit1"). Named keys
// go by name; Alt and Ctrl combinations by the physical key, as the PC's scan codes do, so that
// Alt+Z is Alt+Z whatever the layout makes the key type; characters by what they type.
#include <array>
#include <cstring>
#include <iterator>

#include "frontends/browser/browser.h"
#include "machine/cp437.h"
#include "machine/frontend_kit.h"
#include "machine/pc_keys.h"

namespace {

// Keys that carry modifiers, by name.
struct NamedKey {
    const char* key;  // KeyboardEvent.key
    PcNavKey nav;
};
constexpr NamedKey NAMED_KEYS[] = {
    {"F1", PC_NAV_F1},
    {"F2", PC_NAV_F2},
    {"F3", PC_NAV_F3},
    {"F4", PC_NAV_F4},
    {"F5", PC_NAV_F5},
    {"F6", PC_NAV_F6},
    {"F7", PC_NAV_F7},
    {"F8", PC_NAV_F8},
    {"F9", PC_NAV_F9},
    {"F10", PC_NAV_F10},
    {"F11", PC_NAV_F11},
    {"F12", PC_NAV_F12},
    {"Home", PC_NAV_HOME},
    {"ArrowUp", PC_NAV_UP},
    {"PageUp", PC_NAV_PGUP},
    {"ArrowLeft", PC_NAV_LEFT},
    {"ArrowRight", PC_NAV_RIGHT},
    {"End", PC_NAV_END},
    {"ArrowDown", PC_NAV_DOWN},
    {"PageDown", PC_NAV_PGDN},
    {"Insert", PC_NAV_INS},
    {"Delete", PC_NAV_DEL},
};
static_assert(std::size(NAMED_KEYS) == PC_NAV_COUNT);

// Keys that give a character byte, by name; what Shift, Ctrl and Alt make of them is the kit's
// table of the PC keyboard.
struct ControlKey {
    const char* key;  // KeyboardEvent.key
    KitControlKey control;
};
// clang-format off
constexpr ControlKey CONTROL_KEYS[] = {
    {"Enter",     KIT_KEY_ENTER},
    {"Escape",    KIT_KEY_ESC},
    {"Backspace", KIT_KEY_BACKSPACE},
    {"Tab",       KIT_KEY_TAB},
};
// clang-format on
static_assert(std::size(CONTROL_KEYS) == 4);

// The character a physical key bears on a US keyboard, for the keys the PC gives Alt or Ctrl codes
// by key: 'A' to 'Z' ("KeyA" to "KeyZ"), '0' to '9' ("Digit0" to "Digit9"), '-' and '='; 0 else.
char physical_char(const char* code) {
    if (std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z' && code[4] == '\0')
        return code[3];
    if (std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9' && code[6] == '\0')
        return code[5];
    if (std::strcmp(code, "Minus") == 0) return '-';
    if (std::strcmp(code, "Equal") == 0) return '=';
    return 0;
}

// Alt or Ctrl with a key (`code_of` is pc_alt_code or pc_ctrl_code): the PC's code of the
// character the key types and, where it types something else (a layout's symbol), of the
// physical key; -1 when neither has one.
int combined_code(int (*code_of)(int), char32_t ch, const char* code) {
    int c = ch < 0x7F ? code_of(int(ch)) : 0;
    if (c == 0) c = code_of(physical_char(code));
    return c != 0 ? c : -1;
}

// The one Unicode character `key` holds (UTF-8), or 0 when it holds a name or several.
char32_t single_character(const char* key) {
    char32_t cp    = 0;
    const size_t n = utf8_next(key, &cp);
    return key[n] == '\0' ? cp : 0;
}

}  // namespace

int browser_key_code(const char* key, const char* code, int mods) {
    if (key == nullptr || code == nullptr || (mods & BROWSER_MOD_META)) return -1;
    const bool altgr = (mods & BROWSER_MOD_ALTGR) != 0;
    const bool alt   = (mods & BROWSER_MOD_ALT) != 0 && !altgr;
    const bool ctrl  = (mods & BROWSER_MOD_CTRL) != 0 && !altgr;
    const bool shift = (mods & BROWSER_MOD_SHIFT) != 0;
    for (const NamedKey& k : NAMED_KEYS) {
        if (std::strcmp(key, k.key) != 0) continue;
        return pc_nav_code(k.nav, shift, ctrl, alt);
    }
    for (const ControlKey& k : CONTROL_KEYS) {
        if (std::strcmp(key, k.key) != 0) continue;
        return kit_control_code(k.control, shift, ctrl, alt);
    }
    const char32_t ch = single_character(key);
    if (alt && !ctrl) return combined_code(pc_alt_code, ch, code);
    if (ctrl && !alt) return combined_code(pc_ctrl_code, ch, code);
    // Ctrl and Alt together without AltGraph (as Windows reports AltGraph): what the key types.
    if (ch == 0) return -1;
    const uint8_t byte = cp437_from_unicode(ch);
    return byte != 0 ? byte : -1;
}
