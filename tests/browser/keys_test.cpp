// The page's key events as PC key codes: every key the dialogs and viewing commands use, as the
// browser reports it (KeyboardEvent key and code, modifiers), for US and other layouts.
#include <gtest/gtest.h>

#include "frontends/browser/browser.h"

namespace {

constexpr int S = BROWSER_MOD_SHIFT, C = BROWSER_MOD_CTRL, A = BROWSER_MOD_ALT, META = BROWSER_MOD_META,
              G = BROWSER_MOD_ALTGR;

struct KeyCase {
    const char* key;
    const char* code;
    int mods;
    int expected;  // PC key code, -1 none
};

constexpr KeyCase KEY_CASES[] = {
    // key          code            mods   PC key code
    {"a", "KeyA", 0, 'a'},
    {"A", "KeyA", S, 'A'},
    {"7", "Digit7", 0, '7'},
    {".", "Period", 0, '.'},
    {"-", "Minus", 0, '-'},
    {" ", "Space", 0, ' '},
    {"Enter", "Enter", 0, 13},
    {"Enter", "NumpadEnter", 0, 13},
    {"Enter", "Enter", C, 10},  // line feed ends a field too
    {"Escape", "Escape", 0, 27},
    {"Backspace", "Backspace", 0, 8},
    {"Tab", "Tab", 0, 9},
    {"Tab", "Tab", S, 256 + 15},  // Shift+Tab
    {"F1", "F1", 0, 256 + 59},
    {"F2", "F2", 0, 256 + 60},
    {"F10", "F10", 0, 256 + 68},
    {"F3", "F3", A, 256 + 106},    // Alt+F3
    {"F10", "F10", A, 256 + 113},  // Alt+F10
    {"F1", "F1", S, 256 + 84},
    {"F1", "F1", C, 256 + 94},
    {"ArrowUp", "ArrowUp", 0, 256 + 72},
    {"ArrowDown", "ArrowDown", 0, 256 + 80},
    {"ArrowLeft", "ArrowLeft", 0, 256 + 75},
    {"ArrowRight", "ArrowRight", 0, 256 + 77},
    {"Home", "Home", 0, 256 + 71},
    {"End", "End", 0, 256 + 79},
    {"PageUp", "PageUp", 0, 256 + 73},
    {"PageDown", "PageDown", 0, 256 + 81},
    {"Insert", "Insert", 0, 256 + 82},
    {"Delete", "Delete", 0, 256 + 83},
    {"Home", "Home", C, 256 + 119},    // Ctrl+Home
    {"End", "End", C, 256 + 117},      // Ctrl+End
    {"Home", "Numpad7", 0, 256 + 71},  // the keypad without Num Lock
    {"7", "Numpad7", 0, '7'},          // ... and with it
    {"z", "KeyZ", A, 256 + 44},        // Alt+Z
    {"e", "KeyE", A, 256 + 18},        // Alt+E
    {"Z", "KeyZ", A | S, 256 + 44},
    {"1", "Digit1", A, 256 + 120},
    {"0", "Digit0", A, 256 + 129},
    {"z", "KeyW", A, 256 + 44},  // AZERTY: the key that types z
    {"Ω", "KeyZ", A, 256 + 44},  // an Option key that types a symbol: the physical key
    {"c", "KeyC", C, 3},
    {"j", "KeyJ", C, 10},
    {"[", "BracketLeft", C, 27},
    {"é", "Digit2", 0, 0x82},     // a character code page 437 has
    {"@", "Digit2", C | A, '@'},  // AltGr as Windows reports it
    {"@", "KeyQ", G, '@'},        // AltGr as the browser names it
    {"€", "KeyE", G, -1},         // a character code page 437 lacks
    {"Shift", "ShiftLeft", S, -1},
    {"Alt", "AltLeft", A, -1},
    {"Dead", "BracketLeft", 0, -1},
    {"a", "KeyA", META, -1},  // the system key stays the browser's
    {"F5", "F5", 0, 256 + 63},
    {"Unidentified", "", 0, -1},
};

TEST(BrowserKeys, EveryKeyOfTheTable) {
    for (const KeyCase& k : KEY_CASES) {
        EXPECT_EQ(browser_key_code(k.key, k.code, k.mods), k.expected)
            << "key \"" << k.key << "\" code \"" << k.code << "\" mods " << k.mods;
    }
}

TEST(BrowserKeys, NullNamesAreNoKey) {
    EXPECT_EQ(browser_key_code(nullptr, "KeyA", 0), -1);
    EXPECT_EQ(browser_key_code("a", nullptr, 0), -1);
}

}  // namespace
