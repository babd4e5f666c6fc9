// The PC keyboard's extended keys: the scan code each key sends alone and with Shift, Ctrl or
// Alt, and the scan codes of Alt with a letter or digit. Key codes as pc_key_feed_code takes
// them: below 256 one byte, else 256 + the scan code.
#pragma once

#include <cstdint>
#include <iterator>

enum PcNavKey {  // ORDER: PC_NAV_SCANS
    PC_NAV_F1,
    PC_NAV_F2,
    PC_NAV_F3,
    PC_NAV_F4,
    PC_NAV_F5,
    PC_NAV_F6,
    PC_NAV_F7,
    PC_NAV_F8,
    PC_NAV_F9,
    PC_NAV_F10,
    PC_NAV_F11,
    PC_NAV_F12,
    PC_NAV_HOME,
    PC_NAV_UP,
    PC_NAV_PGUP,
    PC_NAV_LEFT,
    PC_NAV_RIGHT,
    PC_NAV_END,
    PC_NAV_DOWN,
    PC_NAV_PGDN,
    PC_NAV_INS,
    PC_NAV_DEL,
    PC_NAV_COUNT,
};

struct PcNavScans {
    uint8_t plain, shift, ctrl, alt;
};
inline constexpr PcNavScans PC_NAV_SCANS[] = {
    //   plain shift ctrl  alt
    {59, 84, 94, 104},     // PC_NAV_F1
    {60, 85, 95, 105},     // PC_NAV_F2
    {61, 86, 96, 106},     // PC_NAV_F3
    {62, 87, 97, 107},     // PC_NAV_F4
    {63, 88, 98, 108},     // PC_NAV_F5
    {64, 89, 99, 109},     // PC_NAV_F6
    {65, 90, 100, 110},    // PC_NAV_F7
    {66, 91, 101, 111},    // PC_NAV_F8
    {67, 92, 102, 112},    // PC_NAV_F9
    {68, 93, 103, 113},    // PC_NAV_F10
    {133, 135, 137, 139},  // PC_NAV_F11
    {134, 136, 138, 140},  // PC_NAV_F12
    {71, 71, 119, 151},    // PC_NAV_HOME
    {72, 72, 141, 152},    // PC_NAV_UP
    {73, 73, 132, 153},    // PC_NAV_PGUP
    {75, 75, 115, 155},    // PC_NAV_LEFT
    {77, 77, 116, 157},    // PC_NAV_RIGHT
    {79, 79, 117, 159},    // PC_NAV_END
    {80, 80, 145, 160},    // PC_NAV_DOWN
    {81, 81, 118, 161},    // PC_NAV_PGDN
    {82, 82, 146, 162},    // PC_NAV_INS
    {83, 83, 147, 163},    // PC_NAV_DEL
};
static_assert(std::size(PC_NAV_SCANS) == PC_NAV_COUNT);

// The key code of `nav` with the modifiers held (Alt over Ctrl over Shift, as the BIOS ranks them).
constexpr int pc_nav_code(PcNavKey nav, bool shift, bool ctrl, bool alt) {
    const PcNavScans& s = PC_NAV_SCANS[nav];
    return 256 + (alt ? s.alt : ctrl ? s.ctrl : shift ? s.shift : s.plain);
}

// Alt + a letter: the scan code of the letter's key.
inline constexpr uint8_t PC_ALT_LETTER_SCANS[] = {
    // a   b   c   d   e   f   g   h   i   j   k   l   m   n   o   p   q   r   s   t   u   v   w   x   y   z
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};
static_assert(std::size(PC_ALT_LETTER_SCANS) == 26);

// The key code of Alt + printable ASCII character `ch`, 0 when the PC has none.
constexpr int pc_alt_code(int ch) {
    if (ch >= 'a' && ch <= 'z') return 256 + PC_ALT_LETTER_SCANS[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return 256 + PC_ALT_LETTER_SCANS[ch - 'A'];
    if (ch >= '1' && ch <= '9') return 256 + 120 + (ch - '1');
    if (ch == '0') return 256 + 129;
    if (ch == '-') return 256 + 130;
    if (ch == '=') return 256 + 131;
    return 0;
}

// The key code of Ctrl + printable ASCII character `ch` (the control character), 0 when none.
constexpr int pc_ctrl_code(int ch) {
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 1;
    if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 1;
    if (ch >= '[' && ch <= '_') return ch - '[' + 27;
    return 0;
}

// Keys that type a control character, and the extended keys they make with Shift, Ctrl or Alt.
constexpr int PC_KEY_BACKSPACE      = 8;
constexpr int PC_KEY_TAB            = 9;
constexpr int PC_KEY_LINE_FEED      = 10;  // Ctrl+Enter
constexpr int PC_KEY_ENTER          = 13;
constexpr int PC_KEY_ESC            = 27;
constexpr int PC_KEY_CTRL_BACKSPACE = 127;
constexpr int PC_KEY_ALT_ESC        = 256 + 1;
constexpr int PC_KEY_ALT_BACKSPACE  = 256 + 14;
constexpr int PC_KEY_SHIFT_TAB      = 256 + 15;
constexpr int PC_KEY_ALT_ENTER      = 256 + 28;
constexpr int PC_KEY_CTRL_TAB       = 256 + 148;
constexpr int PC_KEY_ALT_TAB        = 256 + 165;
