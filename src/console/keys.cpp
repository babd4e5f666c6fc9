// The key assignments with their program-start values, and the fixed keys that end a field.
#include <array>

#include "console/console.h"
#include "private/console_internal.h"

// Entries in the order of EditKeys (ORDER: edit_keys); designated so that a slip shows at compile
// time.
constexpr EditKeys EDIT_KEYS_DEFAULT = {
    .spare_1            = KEY_UP,         // spare
    .spare_2            = KEY_DOWN,       // spare
    .PREV_FIELD_KEY     = KEY_UP,         // ends the field, read goes to the previous one
    .NEXT_FIELD_KEY     = KEY_DOWN,       // ends the field, read goes to the next one
    .CURSOR_RIGHT_KEY   = KEY_RIGHT,      // next edit position; window cursor right
    .CURSOR_LEFT_KEY    = KEY_LEFT,       // previous edit position; window cursor left
    .CURSOR_UP_KEY      = KEY_UP,         // ends a fraction; window cursor up
    .CURSOR_DOWN_KEY    = KEY_DOWN,       // ends a fraction; window cursor down
    .PAGE_DOWN_KEY      = KEY_PGDN,       // first field of the next window group
    .PAGE_UP_KEY        = KEY_PGUP,       // first field of the previous window group
    .spare_3            = KEY_UP,         // spare
    .spare_4            = KEY_DOWN,       // spare
    .spare_5            = KEY_LEFT,       // spare
    .spare_6            = KEY_RIGHT,      // spare
    .PICK_NEXT_KEY      = KEY_END,        // pick list: next entry
    .PICK_PREV_KEY      = KEY_HOME,       // pick list: previous entry
    .PICK_PAGE_DOWN_KEY = KEY_CTRL_END,   // pick list: one window height down
    .PICK_PAGE_UP_KEY   = KEY_CTRL_HOME,  // pick list: one window height up
    .BACKSPACE_KEY      = KEY_BACKSPACE,  // delete left; drop a digit; window cursor left
    .DELETE_KEY         = KEY_DEL,        // delete at the cursor
    .INSERT_KEY         = KEY_INS,        // toggle insert and overwrite
    .ESCAPE_KEY         = KEY_ESC,        // ends the field and the read, values stored
    .ABANDON_KEY        = KEY_ALT_Z,      // ends the read without storing; ends a window move
    .HELP_KEY           = KEY_F1,         // help routine, inside key_get
    .MOVE_KEY           = KEY_F2,         // interactive move of the current window, inside key_get
    .DECIMAL_KEY        = '.',            // switch integer part and fraction
    .DECIMAL_POINT      = '.',            // separator of integer part and fraction
    .THOUSANDS_CHAR     = ',',            // not acted on
    .CURRENCY_CHAR      = '$',            // digit position and fill character in numeric masks
};
static_assert(sizeof(EditKeys) == 29 * sizeof(int16_t), "edit_keys has 29 entries");

EditKeys edit_keys = EDIT_KEYS_DEFAULT;

namespace {

// Keys that end a field whatever the table says.
constexpr std::array<int, 11> FIXED_ENDING_KEYS = {
    KEY_ENTER, KEY_TAB, KEY_SHIFT_TAB, KEY_HOME,   KEY_END,     KEY_F4,
    KEY_F5,    KEY_F6,  KEY_ALT_E,     KEY_ALT_F3, KEY_ALT_F10,
};

}  // namespace

bool is_fixed_ending_key(int key) {
    for (int k : FIXED_ENDING_KEYS)
        if (k == key) return true;
    return false;
}

void edit_keys_reset(void) { edit_keys = EDIT_KEYS_DEFAULT; }
