// Fixture of the window tests: program-start state, the window layer started on a cleared
// screen, and a few readers of the emulated display.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "machine/pc.h"
#include "support/headless.h"
#include "windows/windows.h"

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        test_reset_all();
        win_init(0);
    }
};

// Attributes of a screen rectangle as hexadecimal pairs, rows joined by '\n'.
inline std::string attr_region(int top, int left, int bottom, int right) {
    std::string out;
    char hex[3];
    for (int row = top; row <= bottom; ++row) {
        if (row > top) out += '\n';
        for (int col = left; col <= right; ++col) {
            std::snprintf(hex, sizeof hex, "%02X", g_pc.text[(row * 80 + col) * 2 + 1]);
            out += hex;
        }
    }
    return out;
}

// The same attribute repeated: "1E1E1E" for (0x1E, 3).
inline std::string attr_run(int attr, int count) {
    std::string out;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", attr);
    for (int i = 0; i < count; ++i) out += hex;
    return out;
}

// Whether the display shows exactly what the shadow image holds.
inline bool display_matches_shadow(void) {
    return std::memcmp(g_pc.text, g_win.shadow_screen, SCREEN_BYTES) == 0;
}

inline char screen_char(int row, int col) { return static_cast<char>(g_pc.text[(row * 80 + col) * 2]); }
inline int screen_attr(int row, int col) { return g_pc.text[(row * 80 + col) * 2 + 1]; }
