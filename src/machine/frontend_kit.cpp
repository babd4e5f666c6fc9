// The front-end kit's functions over the machine's state (see frontend_kit.h).
#include "machine/frontend_kit.h"

#include <cstring>

#include "machine/cp437.h"
#include "machine/pc.h"

void kit_clear_text_marks(void) {
    // The overlay flags stay set, as pc_overlay_clear still needs them.
    std::memset(g_pc.text_dirty, 0, sizeof g_pc.text_dirty);
    g_pc.text_any_dirty = false;
    g_pc.cursor_dirty   = false;
}

void kit_clear_plane_marks(void) {
    g_pc.plane_dirty    = false;
    // A first column beyond the last means an empty span: the next mark, say of column 5, sets 5
    // to 5 instead of widening.
    g_pc.plane_dirty_x0 = 1;
    g_pc.plane_dirty_x1 = 0;
}

void kit_clear_marks(void) {
    kit_clear_text_marks();
    kit_clear_plane_marks();
    g_pc.mode_changed = false;
}

std::string kit_last_words(const std::string& last_words) { return cp437_text_utf8(last_words); }
