// The plotting thread's key checks and drawing: finished columns go to the screen in order, a
// run of them in one call, and a key that ends the picture ends the run at the column it
// follows. Pixel (column, row) has row 0 at the bottom of the picture.
#include "engine/private/plotter.h"

#include "console/console.h"
#include "graphics/graphics.h"
#include "platform/pc.h"

namespace {

// The most finished columns the plotting thread draws in one go.
constexpr int DRAW_RUN = 32;

// The key check the reference makes after each column: true when the key ends the picture.
bool key_ends_picture(EnginePlotter& p) {
    if (!pc_dos_key_ready()) return false;
    const int ch = pc_dos_getc();
    if (ch != KEY_ESC && ch != 'q' && ch != 'Q') return false;
    p.ended  = true;
    p.result = ch == KEY_ESC ? 1 : 0;
    p.job->stop->store(true, std::memory_order_relaxed);
    return true;
}

bool column_done(const EngineJob& job, int column) {
    return job.done[column].load(std::memory_order_acquire) == ENGINE_COLUMN_DONE;
}

// The end of the run of finished columns from p.next, at most DRAW_RUN of them.
int ready_run_end(const EnginePlotter& p) {
    const EngineJob& job = *p.job;
    int end              = p.next + 1;
    while (end < job.columns && end - p.next < DRAW_RUN && column_done(job, end)) ++end;
    return end;
}

// Their results were written on other cores: ask for all of them at once rather than wait for
// each column's in turn.
void prefetch_colours(const EngineJob& job, int first, int end, const uint8_t* (&colours)[DRAW_RUN]) {
    for (int c = first; job.rows > 0 && c < end; ++c) {
        colours[c - first] = job.column_at[c]->colours;
        for (int r = 0; r < job.rows; r += 64) __builtin_prefetch(colours[c - first] + r);
    }
}

// The key checks that follow the columns first to end - 1: the last column to draw.
int last_column_before_key(EnginePlotter& p, int first, int end) {
    for (int c = first; c < end; ++c)
        if (key_ends_picture(p)) return c;
    return end - 1;
}

}  // namespace

void engine_draw_ready(void* context) {
    EnginePlotter& p     = *static_cast<EnginePlotter*>(context);
    const EngineJob& job = *p.job;
    while (!p.ended && p.next < job.columns && column_done(job, p.next)) {
        const int end                    = ready_run_end(p);
        const uint8_t* colours[DRAW_RUN] = {};
        prefetch_colours(job, p.next, end, colours);
        const int last = last_column_before_key(p, p.next, end);
        if (job.rows > 0)
            gfx_put_columns_up(static_cast<int16_t>(p.next), last - p.next + 1, p.top_row, colours, job.rows);
        p.last_column = last;
        p.next        = last + 1;
    }
}
