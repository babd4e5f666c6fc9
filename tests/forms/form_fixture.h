// Shared set-up of the form input tests: a fresh headless machine with the window facility
// started, a dialog window like the application's, 80-character answer buffers, and snapshots of
// a screen strip taken each time the program reads a key (what the user saw before pressing it).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/forms.h"
#include "machine/pc.h"
#include "support/headless.h"

namespace form_test {

// The dialog window: bordered, its inside rows 6-14 and columns 1-78 of the screen, a buffer of
// exactly that size, so that window (r, c) is screen (6 + r, 1 + c).
constexpr int DLG_TOP    = 5;
constexpr int DLG_BOTTOM = 15;
constexpr int DLG_ROWS   = 9;
constexpr int DLG_COLS   = 78;
constexpr int BUF_LEN    = 80;  // 79 blanks and the terminator, as the application prepares them

inline int open_dialog(int top = DLG_TOP, int bottom = DLG_BOTTOM) {
    const int w = win_open(top, 0, bottom, 79, "Dialog", WA_BORDER | WA_CURSOR, bottom - top - 1, DLG_COLS);
    EXPECT_GT(w, 0) << "dialog window";
    win_select(w);
    win_show(w);
    return w;
}

// Screen text of `len` cells at window position (row, col) of the dialog window.
inline std::string dialog_text(int row, int col, int len) {
    return screen_region(DLG_TOP + 1 + row, 1 + col, DLG_TOP + 1 + row, col + len);
}

// Snapshots of one screen strip, one per key read.
struct Strip {
    int row = 0, col = 0, len = 0;
    std::vector<std::string> shots;
};
inline Strip* g_strip = nullptr;

inline int snap_filter(int key) {
    if (g_strip != nullptr) {
        g_strip->shots.push_back(
            screen_region(g_strip->row, g_strip->col, g_strip->row, g_strip->col + g_strip->len - 1));
    }
    return key;
}

class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_reset_all();
        win_init(0);
        bells_at_start = g_pc.bells;
    }
    void TearDown() override {
        g_kbd.key_filter_hook = nullptr;
        g_strip               = nullptr;
        // Every field record and working copy is gone once the read is over.
        if (g_form.current_field_list != nullptr) {
            EXPECT_EQ(g_form.current_field_list->first, nullptr) << "fields left queued";
        }
    }

    // Watches `len` screen cells from (row, col) at every key.
    void watch(int row, int col, int len) {
        strip                 = Strip{row, col, len, {}};
        g_strip               = &strip;
        g_kbd.key_filter_hook = snap_filter;
    }

    uint64_t bells() const { return g_pc.bells - bells_at_start; }

    static std::string blanks(size_t n) { return std::string(n, ' '); }

    // A buffer as the application prepares it.
    static void blank_buffer(char* buf) { str_blank(buf, BUF_LEN); }

    Strip strip;
    uint64_t bells_at_start = 0;
};

}  // namespace form_test
