// The plotting thread's key checks and drawing: finished columns go to the screen in order, a
// run of them in one call, and a key that ends the picture ends the run at the column it
// follows. The columns' results (row 0 at the bottom of the picture) are turned into rows of
// dots from the top, the way the screen takes them.
#include "engine/private/plotter.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/console.h"
#include "graphics/graphics.h"
#include "machine/pc.h"

namespace {

constexpr int DRAW_RUN = ENGINE_DRAW_RUN;

// The key check the reference makes after each column: true when the key ends the picture.
bool key_ends_picture(EnginePlotter& p) {
    if (!pc_dos_key_ready()) return false;
    const int result = key_stops_picture(pc_dos_getc());
    if (result < 0) return false;
    p.ended  = true;
    p.result = result;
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

#if defined(__SSE2__)
// Sixteen columns of sixteen dots each (col[j], bytes 0 to 15: rows r0 to r0 + 15 of column j)
// turned into sixteen rows of sixteen columns: row[r] holds byte j of every column at row r0 + r.
void transpose_16x16(const __m128i (&col)[16], __m128i (&row)[16]) {
    __m128i a[16], b[16];
    // After each stage, element e of vector v holds a block of columns of one row:
    // bytes pairs (2 columns), then 4, 8 and 16 columns.
    for (int p = 0; p < 8; ++p) {
        b[p]     = _mm_unpacklo_epi8(col[2 * p], col[2 * p + 1]);  // rows 0-7, columns 2p, 2p+1
        b[p + 8] = _mm_unpackhi_epi8(col[2 * p], col[2 * p + 1]);  // rows 8-15
    }
    for (int h = 0; h < 16; h += 8) {
        for (int q = 0; q < 4; ++q) {
            a[h + q] =
                _mm_unpacklo_epi16(b[h + 2 * q], b[h + 2 * q + 1]);  // rows h to h+3, columns 4q to 4q+3
            a[h + q + 4] = _mm_unpackhi_epi16(b[h + 2 * q], b[h + 2 * q + 1]);  // rows h+4 to h+7
        }
    }
    for (int base = 0; base < 16; base += 4) {
        for (int m = 0; m < 2; ++m) {
            b[base + m] = _mm_unpacklo_epi32(a[base + 2 * m],
                                             a[base + 2 * m + 1]);  // rows base, base+1, columns 8m to 8m+7
            b[base + m + 2] =
                _mm_unpackhi_epi32(a[base + 2 * m], a[base + 2 * m + 1]);  // rows base+2, base+3
        }
    }
    for (int c = 0; c < 16; c += 2) {
        row[c]     = _mm_unpacklo_epi64(b[c], b[c + 1]);
        row[c + 1] = _mm_unpackhi_epi64(b[c], b[c + 1]);
    }
}
#endif

// Rows i0 to i1 - 1 of the run's columns j0 to j1 - 1, one dot at a time: picture row i of
// column j goes to block row rows - 1 - i.
void rows_of_dots_one_by_one(const uint8_t* const* colours, int j0, int j1, int i0, int i1, int rows,
                             uint8_t* block) {
    for (int j = j0; j < j1; ++j) {
        const uint8_t* from = colours[j];
        uint8_t* to         = block + static_cast<size_t>(rows - 1) * DRAW_RUN + j;
        for (int i = i0; i < i1; ++i) to[-static_cast<ptrdiff_t>(i) * DRAW_RUN] = from[i];
    }
}

// The run's `columns` columns (colours[j], picture row 0 first) as `rows` rows of DRAW_RUN dots,
// the top row (picture row rows - 1) first. Sixteen whole columns at a time go sixteen rows at a
// time, sixteen dots to a store.
void rows_of_dots(const uint8_t* const* colours, int columns, int rows, uint8_t* block) {
    int j = 0;
#if defined(__SSE2__)
    for (; j + 16 <= columns; j += 16) {
        int i = 0;
        for (; i + 16 <= rows; i += 16) {
            __m128i col[16], row[16];
            for (int k = 0; k < 16; ++k)
                col[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours[j + k] + i));
            transpose_16x16(col, row);
            for (int r = 0; r < 16; ++r)
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(block + static_cast<size_t>(rows - 1 - i - r) * DRAW_RUN + j),
                    row[r]);
        }
        rows_of_dots_one_by_one(colours, j, j + 16, i, rows, rows, block);
    }
#endif
    rows_of_dots_one_by_one(colours, j, columns, 0, rows, rows, block);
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
        if (job.rows > 0) {
            const int columns = last - p.next + 1;
            rows_of_dots(colours, columns, job.rows, p.block);
            gfx_put_dot_block(static_cast<int16_t>(p.next), static_cast<int16_t>(p.top_row - (job.rows - 1)),
                              columns, job.rows, p.block, DRAW_RUN);
        }
        p.last_column = last;
        p.next        = last + 1;
    }
}
