// The keyboard: one key code per key, keys pushed back first, and the help and move hot keys run
// between two keys of whatever dialog is reading.
#include "console/console.h"
#include "machine/pc.h"
#include "private/console_internal.h"

namespace {
KeyboardState keyboard_start(void) {
    KeyboardState k = {};
    k.move_end_key  = KEY_F2;
    return k;
}
}  // namespace

KeyboardState g_kbd = keyboard_start();

namespace {

constexpr int EXTENDED_BIT = 0x100;  // a key code above 255: 256 plus the scan code

// One key from the queue or the keyboard, with extended_key set to match.
int read_one_key(void) {
    if (g_kbd.queued > 0) {
        int key = g_kbd.key_queue[0];
        for (int i = 1; i < g_kbd.queued; ++i) g_kbd.key_queue[i - 1] = g_kbd.key_queue[i];
        --g_kbd.queued;
        g_kbd.extended_key = (key & EXTENDED_BIT) != 0;
        return g_kbd.extended_key ? key : (key & 0xFF);
    }
    int ch = pc_dos_getc();
    if (ch != 0) {
        g_kbd.extended_key = false;
        return ch;
    }
    g_kbd.extended_key = true;
    return EXTENDED_BIT + pc_dos_getc();
}

}  // namespace

int key_ready(void) {
    if (g_kbd.queued > 0) return 1;
    return pc_dos_key_ready() ? 1 : 0;
}

int key_get(void) {
    for (;;) {
        if (g_kbd.idle_hook != nullptr)
            while (!key_ready()) g_kbd.idle_hook();
        int key = read_one_key();
        if (g_kbd.key_filter_hook != nullptr) {
            key = g_kbd.key_filter_hook(key);
            if (key == 0) continue;
        }
        if (g_kbd.help_context != nullptr && g_kbd.help_hook != nullptr && !g_kbd.in_help &&
            key == edit_keys.HELP_KEY) {
            int row = 0, col = 0;
            if (g_kbd.get_screen_cursor != nullptr) g_kbd.get_screen_cursor(&row, &col);
            g_kbd.in_help = true;
            g_kbd.help_hook();
            g_kbd.in_help = false;
            if (g_kbd.goto_screen_cursor != nullptr) g_kbd.goto_screen_cursor(row, col);
            continue;
        }
        // The hook reports false when no window is open; the key then goes to the caller.
        if (!g_kbd.in_move && key == edit_keys.MOVE_KEY && g_kbd.move_hot_key != nullptr &&
            g_kbd.move_hot_key())
            continue;
        return key;
    }
}

int key_push(int key) {
    if (g_kbd.queued >= KEY_QUEUE_SIZE) return -1;
    g_kbd.key_queue[g_kbd.queued++] = static_cast<int16_t>(key);
    return 0;
}

void con_reset(void) {
    screen_access_reset();
    edit_keys_reset();
    g_kbd = keyboard_start();
}
