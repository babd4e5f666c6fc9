// The test harness: every module back to program-start state on the headless machine, keys
// queued ahead, programs run until they return, exit or wait for a key nobody typed, and the
// text screen read back as UTF-8 and attribute grids.
#include "support/headless.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "app/app.h"
#include "machine/cp437.h"
#include "machine/pc.h"

void test_reset_all(void) { app_reset_all(&pc_frontend_headless); }

std::filesystem::path test_temp_dir(const char* prefix) {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable string; after
    // the call it holds the real folder name.
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder " + tmpl + ": " + std::strerror(errno));
    }
    return tmpl;
}

// Codes are queued in list order. Queue them before test_run, since a program that waits on an
// empty queue is stopped there.
void test_keys(std::initializer_list<int> key_codes) {
    for (int code : key_codes) pc_key_feed_code(code);
}

void test_type(const char* text) {
    // The cast keeps bytes above 127 from turning negative where char is signed.
    for (const char* p = text; *p != '\0'; ++p) pc_key_feed(static_cast<uint8_t>(*p));
}

// An exit status comes back just like a returned value, so the caller cannot tell the two apart.
// Exceptions other than these two pass through to the caller.
int test_run(const std::function<int()>& program) {
    try {
        return program();
    } catch (const PcStarved&) {
        ADD_FAILURE() << "the program waits for a key and none is queued\n" << screen_dump();
        return -1000;
    } catch (const PcExit& e) {
        return e.status;
    }
}

namespace {
// A cell is two bytes, character then attribute, row by row: with 80 columns, row 1, column 2 has
// its character at (80 + 2) * 2 = 164 and its attribute at 165. Neither helper checks its range,
// so callers must.
uint8_t cell_char(int row, int col) { return g_pc.text[(row * PC_TEXT_COLS + col) * 2]; }
uint8_t cell_attr(int row, int col) { return g_pc.text[(row * PC_TEXT_COLS + col) * 2 + 1]; }
}  // namespace

std::string screen_row(int row) {
    std::string line;
    if (row < 0 || row >= PC_TEXT_ROWS) return line;
    // One character can take several UTF-8 bytes, so a byte offset in the line is not a column
    // number.
    for (int col = 0; col < PC_TEXT_COLS; ++col) line += cp437_utf8(cell_char(row, col));
    return line;
}

std::string screen_text(void) {
    std::string out;
    for (int row = 0; row < PC_TEXT_ROWS; ++row) out += screen_row(row) + '\n';
    return out;
}

std::string screen_attrs(void) {
    std::string out;
    char hex[3];
    for (int row = 0; row < PC_TEXT_ROWS; ++row) {
        for (int col = 0; col < PC_TEXT_COLS; ++col) {
            std::snprintf(hex, sizeof hex, "%02X", cell_attr(row, col));
            out += hex;
        }
        out += '\n';
    }
    return out;
}

std::string screen_region(int top, int left, int bottom, int right) {
    std::string out;
    // Corners are inclusive and cut to the screen: columns 70 to 99 become 70 to 79. A region
    // wholly above or below the screen gives an empty string.
    top    = std::max(top, 0);
    left   = std::max(left, 0);
    bottom = std::min(bottom, PC_TEXT_ROWS - 1);
    right  = std::min(right, PC_TEXT_COLS - 1);
    for (int row = top; row <= bottom; ++row) {
        if (row > top) out += '\n';
        for (int col = left; col <= right; ++col) out += cp437_utf8(cell_char(row, col));
    }
    return out;
}

std::string screen_dump(void) {
    std::string out = "screen (text | attributes), cursor at row " + std::to_string(g_pc.cursor_row) +
                      ", column " + std::to_string(g_pc.cursor_col) + ", mode " +
                      std::to_string(g_pc.video_mode) + ":\n";
    char hex[3];
    for (int row = 0; row < PC_TEXT_ROWS; ++row) {
        out += screen_row(row) + " | ";
        for (int col = 0; col < PC_TEXT_COLS; ++col) {
            std::snprintf(hex, sizeof hex, "%02X", cell_attr(row, col));
            out += hex;
        }
        out += '\n';
    }
    return out;
}
