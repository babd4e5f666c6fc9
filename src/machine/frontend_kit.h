// What every front end does alike, kept once: the frame period, the clearing of the machine's
// dirty marks once a frame is drawn, the 4:3 shape of the PC's monitor, the wait for keys
// against a deadline, the control keys with their modifiers as the PC keyboard delivers them,
// and the program's last words. A front end adds only its host's calls.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

#include "machine/pc_keys.h"

// ---------------------------------------------------------------------------------------------
// The frame period: at most this many frames a second unless a frame is forced.
// ---------------------------------------------------------------------------------------------
constexpr int KIT_FRAMES_PER_SECOND = 60;
constexpr int KIT_FRAME_MS          = 1000 / KIT_FRAMES_PER_SECOND;  // 16, whole milliseconds

// ---------------------------------------------------------------------------------------------
// frontend_kit.cpp: the machine's marks of what changed, cleared once it has been drawn.
// ---------------------------------------------------------------------------------------------
void kit_clear_text_marks(void);   // the text cells and the cursor
void kit_clear_plane_marks(void);  // the graphics plane
void kit_clear_marks(void);        // all of them, the change of mode too

// ---------------------------------------------------------------------------------------------
// The monitor's 4:3 shape.
// ---------------------------------------------------------------------------------------------
struct KitSize {
    int64_t w, h;
};
// The largest box of the 4:3 shape inside w x h, its sides rounded down.
constexpr KitSize kit_fit_4_3(int64_t w, int64_t h) {
    return w * 3 <= h * 4 ? KitSize{w, w * 3 / 4} : KitSize{h * 4 / 3, h};
}
// The height of a 4:3 box `w` wide, rounded down.
constexpr int64_t kit_height_4_3(int64_t w) { return w * 3 / 4; }

// ---------------------------------------------------------------------------------------------
// The wait for keys against a deadline (times in milliseconds; -1 means no limit).
// ---------------------------------------------------------------------------------------------
// The deadline of a wait of `timeout_ms` begun at `now` (none for timeout_ms < 0: 0).
constexpr uint64_t kit_deadline(int timeout_ms, uint64_t now) {
    return timeout_ms < 0 ? 0 : now + uint64_t(timeout_ms);
}
// What is left of that wait at `now`: -1 without a deadline, 0 once it has passed.
constexpr int kit_time_left(int timeout_ms, uint64_t deadline, uint64_t now) {
    return timeout_ms < 0 ? -1 : int(deadline > now ? deadline - now : 0);
}
// The sooner of a wait and an event due in `event` (the blinking cursor's next change, say);
// either may be -1 (none).
template <typename T>
constexpr T kit_sooner(T wait, T event) {
    return event >= 0 && (wait < 0 || event < wait) ? event : wait;
}

// ---------------------------------------------------------------------------------------------
// The control keys, as the PC keyboard (BIOS int 16h) delivers them with Shift, Ctrl or Alt.
// ---------------------------------------------------------------------------------------------
enum KitControlKey {  // ORDER: KIT_CONTROL_KEYS
    KIT_KEY_ENTER,
    KIT_KEY_ESC,
    KIT_KEY_BACKSPACE,
    KIT_KEY_TAB,
    KIT_CONTROL_KEY_COUNT,
};
struct KitControlCodes {
    int plain, shift, ctrl, alt;
};
// clang-format off
inline constexpr KitControlCodes KIT_CONTROL_KEYS[] = {
    // plain            shift             ctrl                   alt
    {PC_KEY_ENTER,      PC_KEY_ENTER,     PC_KEY_LINE_FEED,      PC_KEY_ALT_ENTER},      // KIT_KEY_ENTER
    {PC_KEY_ESC,        PC_KEY_ESC,       PC_KEY_ESC,            PC_KEY_ALT_ESC},        // KIT_KEY_ESC
    {PC_KEY_BACKSPACE,  PC_KEY_BACKSPACE, PC_KEY_CTRL_BACKSPACE, PC_KEY_ALT_BACKSPACE},  // KIT_KEY_BACKSPACE
    {PC_KEY_TAB,        PC_KEY_SHIFT_TAB, PC_KEY_CTRL_TAB,       PC_KEY_ALT_TAB},        // KIT_KEY_TAB
};
// clang-format on
static_assert(std::size(KIT_CONTROL_KEYS) == KIT_CONTROL_KEY_COUNT);

// The key code of control key `key` with the modifiers held (Alt over Ctrl over Shift, as the
// BIOS ranks them, and as pc_nav_code does).
constexpr int kit_control_code(KitControlKey key, bool shift, bool ctrl, bool alt) {
    const KitControlCodes& k = KIT_CONTROL_KEYS[key];
    return alt ? k.alt : ctrl ? k.ctrl : shift ? k.shift : k.plain;
}

// ---------------------------------------------------------------------------------------------
// frontend_kit.cpp: the last words.
// ---------------------------------------------------------------------------------------------
// The program's last words (its farewell, in code page 437) as the host shows text, in UTF-8;
// the bell and the other control characters have had their effect on the screen already.
std::string kit_last_words(const std::string& last_words);
