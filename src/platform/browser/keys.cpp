// Page key events as PC key codes. The browser names each key twice: `key`, what it types or its
// name ("a", "A", "F1", "ArrowUp"), and `code`, the physical key ("KeyA", "Digit1"). Named keys
// go by name; Alt and Ctrl combinations by the physical key, as the PC's scan codes do, so that
// Alt+Z is Alt+Z whatever the layout makes the key type; characters by what they type.
#include <array>
#include <cstring>
#include <iterator>

#include "platform/browser/browser.h"
#include "platform/cp437.h"

namespace {

// Keys that carry modifiers, and their PC scan codes by modifier.
struct NamedKey {
    const char* key;  // KeyboardEvent.key
    uint8_t plain, shift, ctrl, alt;
};
constexpr NamedKey NAMED_KEYS[] = {
    // key          plain shift ctrl  alt
    {"F1", 59, 84, 94, 104},         {"F2", 60, 85, 95, 105},          {"F3", 61, 86, 96, 106},
    {"F4", 62, 87, 97, 107},         {"F5", 63, 88, 98, 108},          {"F6", 64, 89, 99, 109},
    {"F7", 65, 90, 100, 110},        {"F8", 66, 91, 101, 111},         {"F9", 67, 92, 102, 112},
    {"F10", 68, 93, 103, 113},       {"F11", 133, 135, 137, 139},      {"F12", 134, 136, 138, 140},
    {"Home", 71, 71, 119, 151},      {"ArrowUp", 72, 72, 141, 152},    {"PageUp", 73, 73, 132, 153},
    {"ArrowLeft", 75, 75, 115, 155}, {"ArrowRight", 77, 77, 116, 157}, {"End", 79, 79, 117, 159},
    {"ArrowDown", 80, 80, 145, 160}, {"PageDown", 81, 81, 118, 161},   {"Insert", 82, 82, 146, 162},
    {"Delete", 83, 83, 147, 163},
};
static_assert(std::size(NAMED_KEYS) == 22);

// Keys that give a character byte, with what Ctrl and Alt make of them (0: nothing; >= 256 an
// extended key).
struct ControlKey {
    const char* key;
    int plain, shift, ctrl, alt;
};
constexpr ControlKey CONTROL_KEYS[] = {
    // key        plain shift      ctrl       alt
    {"Enter", 13, 13, 10, 256 + 28},
    {"Escape", 27, 27, 27, 256 + 1},
    {"Backspace", 8, 8, 127, 256 + 14},
    {"Tab", 9, 256 + 15, 256 + 148, 256 + 165},
};
static_assert(std::size(CONTROL_KEYS) == 4);

// Alt + a letter: the scan code of the letter's key.
// clang-format off
constexpr uint8_t ALT_LETTER_SCANS[26] = {
 // a   b   c   d   e   f   g   h   i   j   k   l   m
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
 // n   o   p   q   r   s   t   u   v   w   x   y   z
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};
// clang-format on
static_assert(std::size(ALT_LETTER_SCANS) == 26);

// The letter of a physical key "KeyA" to "KeyZ", or 0.
char letter_of(const char* code) {
    if (std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z' && code[4] == '\0')
        return code[3];
    return 0;
}

// The digit of a physical key "Digit0" to "Digit9", or 0.
char digit_of(const char* code) {
    if (std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9' && code[6] == '\0')
        return code[5];
    return 0;
}

// Alt + a letter, digit, '-' or '=': the PC's Alt codes, by the character the key types and,
// where it types something else (a layout's symbol), by the physical key; -1 for the rest.
int alt_code(char32_t ch, const char* code) {
    if (ch >= 'a' && ch <= 'z') return 256 + ALT_LETTER_SCANS[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return 256 + ALT_LETTER_SCANS[ch - 'A'];
    if (ch >= '1' && ch <= '9') return 256 + 120 + int(ch - '1');
    if (ch == '0') return 256 + 129;
    if (ch == '-') return 256 + 130;
    if (ch == '=') return 256 + 131;
    if (char l = letter_of(code)) return 256 + ALT_LETTER_SCANS[l - 'A'];
    if (char d = digit_of(code)) return d == '0' ? 256 + 129 : 256 + 120 + (d - '1');
    if (std::strcmp(code, "Minus") == 0) return 256 + 130;
    if (std::strcmp(code, "Equal") == 0) return 256 + 131;
    return -1;
}

// Ctrl + a letter (1 to 26) or one of [ \ ] ^ _ (27 to 31); -1 for the rest.
int ctrl_code(char32_t ch, const char* code) {
    if (ch >= 'a' && ch <= 'z') return int(ch - 'a') + 1;
    if (ch >= 'A' && ch <= 'Z') return int(ch - 'A') + 1;
    if (ch >= '[' && ch <= '_') return int(ch - '[') + 27;
    if (char l = letter_of(code)) return l - 'A' + 1;
    return -1;
}

// The one Unicode character `key` holds (UTF-8), or 0 when it holds a name or several.
char32_t single_character(const char* key) {
    const auto* p = reinterpret_cast<const unsigned char*>(key);
    char32_t cp   = 0;
    int extra     = 0;
    if (p[0] < 0x80) {
        cp = p[0];
    } else if ((p[0] & 0xE0) == 0xC0) {
        cp    = p[0] & 0x1F;
        extra = 1;
    } else if ((p[0] & 0xF0) == 0xE0) {
        cp    = p[0] & 0x0F;
        extra = 2;
    } else if ((p[0] & 0xF8) == 0xF0) {
        cp    = p[0] & 0x07;
        extra = 3;
    } else {
        return 0;
    }
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    return p[extra + 1] == '\0' ? cp : 0;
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
        return 256 + (alt ? k.alt : ctrl ? k.ctrl : shift ? k.shift : k.plain);
    }
    for (const ControlKey& k : CONTROL_KEYS) {
        if (std::strcmp(key, k.key) != 0) continue;
        return alt ? k.alt : ctrl ? k.ctrl : shift ? k.shift : k.plain;
    }
    const char32_t ch = single_character(key);
    if (alt && !ctrl) return alt_code(ch, code);
    if (ctrl && !alt) return ctrl_code(ch, code);
    // Ctrl and Alt together without AltGraph (as Windows reports AltGraph): what the key types.
    if (ch == 0) return -1;
    const uint8_t byte = cp437_from_unicode(ch);
    return byte != 0 ? byte : -1;
}
