// Fuzz target: random key scripts into the set-up dialogs and into a form holding every mask
// the application uses. No script may hang (the headless machine throws PcStarved when the keys
// run out); at every key the form library's working copies hold only what their masks admit,
// and after a completed read so do the caller's buffers. DOS memory may run out on the way: a
// window that cannot be opened ends the program with status 1, anything else must carry on.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "console/console.h"
#include "forms/forms.h"
#include "graphics/graphics.h"
#include "machine/pc.h"
#include "support/fuzz_machine.h"
#include "windows/windows.h"

namespace {

// The keys a script is made of (ORDER: none); digits and answers come often.
constexpr int kKeys[] = {
    '0',      '1',          '2',           '3',           '4',       '5',           '6',
    '7',      '8',          '9',           '-',           '+',       '.',           ',',
    'Y',      'N',          'y',           'n',           'J',       'x',           ' ',
    '*',      '/',          'L',           'U',           'F',       '$',           '@',
    7,        0x7F,         200,           KEY_ENTER,     KEY_ESC,   KEY_ALT_Z,     KEY_UP,
    KEY_DOWN, KEY_LEFT,     KEY_RIGHT,     KEY_HOME,      KEY_END,   KEY_BACKSPACE, KEY_DEL,
    KEY_INS,  KEY_TAB,      KEY_SHIFT_TAB, KEY_PGUP,      KEY_PGDN,  KEY_F1,        KEY_F2,
    KEY_F4,   KEY_CTRL_END, KEY_CTRL_HOME, KEY_LINE_FEED, KEY_ALT_E,
};
constexpr int kKeyCount = sizeof kKeys / sizeof kKeys[0];
static_assert(kKeyCount == 54);

// The masks of the application's fields.
constexpr const char* kMasks[] = {"X", "A", "XXXXXXXX.XXX", "#", "##", "#,###", "-#,###.##########"};
constexpr int kMaskCount       = sizeof kMasks / sizeof kMasks[0];
static_assert(kMaskCount == 7);

std::string g_script;

[[noreturn]] void fail(const char* what, const char* mask, const char* text) {
    std::fprintf(stderr, "dialog: %s\n  mask \"%s\"\n  text \"%s\"\n  keys:%s\n", what, mask, text,
                 g_script.c_str());
    std::abort();
}

bool is_numeric(const char* mask) {
    return std::strchr(mask, '#') != nullptr || std::strchr(mask, '@') != nullptr;
}

bool is_edit_position(char m) { return std::strchr("XxAa#89", m) != nullptr; }

// What a text field may hold under `mask`: at an edit position a blank or a character the mask
// admits (after its case rule), at a literal the literal or a blank; blanks past the mask.
void check_text(const char* mask, const char* text) {
    const size_t ml = std::strlen(mask), tl = std::strlen(text);
    for (size_t i = 0; i < tl; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (i >= ml) {
            if (c != ' ') {
                fail("a character past the end of the mask", mask, text);
            }
            continue;
        }
        const char m = mask[i];
        if (c == ' ') {
            continue;
        }
        bool ok = false;
        switch (m) {
            case 'X':
                ok = c >= 32 && c <= 127 && !(c >= 'a' && c <= 'z');
                break;
            case 'x':
                ok = c >= 32 && c <= 127;
                break;
            case 'A':
                ok = c >= 'A' && c <= 'Z';
                break;
            case 'a':
                ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
                break;
            case '9':
                ok = (c >= '0' && c <= '9') || c == 'U';
                break;
            case '8':
                ok = (c >= '0' && c <= '9') || c == 'U' || c == 'F';
                break;
            default:
                ok = !is_edit_position(m) && c == static_cast<unsigned char>(m);
                break;
        }
        if (!ok) {
            fail("a character the mask does not admit", mask, text);
        }
    }
}

// What a numeric field may hold: digits and blanks, one decimal point when the mask has one,
// one sign when the mask is signed; fraction characters / and L after '@'.
void check_number(const char* mask, const char* text) {
    const bool is_signed        = std::strchr(mask, '-') != nullptr;
    const char* point           = std::strchr(mask, '.');
    const bool has_point        = point != nullptr;
    const bool fraction_letters = has_point && point[1] == '@';
    int points = 0, signs = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c == 'U' && (p == text || (fraction_letters && points == 1))) {
            continue;  // the value is unknown (a U first), or an unknown fraction after '@'
        }
        if ((c >= '0' && c <= '9') || c == ' ') {
            continue;
        }
        if (c == '.' && has_point && ++points == 1) {
            continue;
        }
        if ((c == '-' || c == '+') && is_signed && ++signs == 1) {
            continue;
        }
        if ((c == '/' || c == 'L') && fraction_letters) {
            continue;
        }
        fail("a numeric field holds what its mask does not admit", mask, text);
    }
}

void check_field_text(const char* mask, const char* text) {
    if (mask == nullptr || text == nullptr) {
        return;
    }
    is_numeric(mask) ? check_number(mask, text) : check_text(mask, text);
}

// Runs at every key the dialogs read: every queued field's working copy against its mask.
int check_fields_hook(int key) {
    const FieldList* list = g_form.current_field_list;
    if (list == nullptr) {
        return key;
    }
    int guard = 0;
    for (const Field* f = list->first; f != nullptr; f = f->next) {
        if (++guard > 1000) {
            fail("the field list does not end", "", "");
        }
        if (f->magic != FIELD_MAGIC) {
            fail("a queued field lost its magic number", "", "");
        }
        check_field_text(f->work_mask, f->work_text);
    }
    return key;
}

void queue_keys(FuzzInput& in) {
    while (!in.done()) {
        const uint8_t b = in.byte();
        const int key   = b < 2 * kKeyCount ? kKeys[b % kKeyCount] : kKeys[(b * 7) % 16];
        pc_key_feed_code(key);
        g_script += " " + std::to_string(key);
    }
}

// The application's own set-up dialogs.
int g_frac_mode = FRAC_JULIA;

int run_set_plot(void) {
    set_plot(g_frac_mode);
    return 0;
}

// A form with one field of every mask in one window, read once.
char g_buffers[kMaskCount][80];

int run_form(void) {
    if (win_open(2, 0, 20, 79, "Form", 0x203E, 20, 80) == -1) {
        fatal_error("form:  Error opening form window\n");
    }
    for (int k = 0; k < kMaskCount; ++k) {
        str_blank(g_buffers[k], 80);
        say_get(2 * k, 0, "Value? ", g_buffers[k], kMasks[k]);
    }
    read_fields();
    for (int k = 0; k < kMaskCount; ++k) {
        check_field_text(kMasks[k], g_buffers[k]);
    }
    return 0;
}

}  // namespace

// Input: a control byte (bit 0: the form or the set-up dialogs; bit 1 Julia or Mandelbrot;
// bit 2: DOS memory runs out after the allocation count in the next byte), then the keys.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    const uint8_t ctl        = in.byte();
    const uint8_t fail_after = in.byte();
    fuzz_reset_all();
    g_script.clear();
    win_init(0);
    queue_keys(in);
    g_kbd.key_filter_hook = check_fields_hook;
    g_frac_mode           = (ctl & 2) ? FRAC_MANDELBROT : FRAC_JULIA;
    if (ctl & 4) {
        g_pc.dos_alloc_fail_at = fail_after;
    }
    int status = 0;
    try {
        status = pc_run((ctl & 1) ? run_form : run_set_plot);
    } catch (const PcStarved&) {
        return 0;  // keys ran out inside a dialog: the script ends there
    }
    if (status == 1) {
        // The program may end only as designed: a window that could not be opened once memory
        // ran out, or a graphics-mode choice outside the table.
        const std::string& said = g_pc.console_out;
        const bool no_window    = (ctl & 4) && said.find("TERMINAL ERROR: ") != std::string::npos &&
                               said.find("Error opening") != std::string::npos;
        const bool bad_mode =
            !(ctl & 1) && said.find("TERMINAL ERROR: Invalid USE_MODE assigned") != std::string::npos;
        if (!no_window && !bad_mode) {
            fail("the program ended with status 1 other than as designed", "", said.c_str());
        }
        return 0;
    }
    if (status != 0) {
        fail("the dialog ended with an unexpected status", "", "");
    }
    if (!(ctl & 1)) {
        if (g_plot.DEGREE < 2 || g_plot.DEGREE > 50) {
            fail("set_plot accepted a degree outside 2 to 50", "", "");
        }
        const int mode = g_video.VIDEO_MODE;
        if (mode != 4 && mode != 6 && mode != 13 && mode != 14 && mode != 16) {
            fail("set_plot accepted a graphics mode outside the table", "", "");
        }
    }
    return 0;
}
