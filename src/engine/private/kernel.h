// The fast engine's kernel, written once over a vector type V (lanes of doubles) and included by
// one source file per instruction set after it has chosen its target and defined V. Each lane is
// one pixel; a worker keeps NV vectors in flight and gives a lane the next pixel as soon as its
// own stops. Pixel coordinates (column, row) with row 0 at the bottom; each worker writes the
// results of its columns into its own scratch.
//
// Exactness: every lane performs the reference's operations on its pixel in the reference's
// order. A table of powers built one multiplication at a time (X[k + 1] = x * X[k]) holds exactly
// what repeated multiplication recomputes per term; term i is (coef[i] * x^(d-i)) * y^i, the sums
// run over ascending i from 0.0, the new point is P + sum and Q + sum, and the squared modulus
// x*x + y*y of a point is also its X[2] and Y[2], so it is computed once. Multiplications by the
// exact 1.0 of an empty power are left out (they change no bit).
//
// Two more shortcuts give other bits in cases that never change a step count, which is all the
// kernels deliver (the values left in the plot settings come from a replay with every operation
// of the reference): each sum starts from its first term rather than from 0.0 + that term, which
// differs only in the sign of a zero; and the last term, (+-1 * 1) * y^d, is y^d added or
// subtracted, which differs only in the sign of a NaN. Call two doubles alike when they are
// equal, both zeros or both NaNs: multiplying, adding and subtracting alike operands gives alike
// results (a zero's sign never changes a non-zero result, and a NaN stays a NaN), and alike
// moduli compare alike with M. So every lane escapes at the very step its pixel does in the
// reference.
// No fused multiply-add: the including file never enables it and the build keeps contraction off.
//
// Everything here is in an unnamed namespace: each instruction set gets its own private copy.
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <new>
#include <utility>

#include "engine/private/engine_internal.h"

namespace {

#define ENGINE_INLINE __attribute__((always_inline)) inline

// Holds a value in a register at this point of the program. Left alone, the compiler computes
// all powers of y ahead and spills them, which makes the high degrees wait on stores; pinned,
// the chains run in the order written, interleaved across the vectors.
#if defined(__x86_64__) || defined(__i386__)
#define ENGINE_PIN(value) asm volatile("" : "+x"(value))
#elif defined(__wasm__)
// WebAssembly has no registers to name: the value is held in a local of the function at this
// point, which keeps the order all the same.
#define ENGINE_PIN(value) asm volatile("" : "+r"(value))
#else
#define ENGINE_PIN(value) ((void)0)
#endif

template <class V, int D>
struct EngineKernel {
    using T                 = typename V::T;
    using M                 = typename V::M;
    static constexpr int L  = V::LANES;
    static constexpr int NV = engine_vectors(D, L);
    static constexpr int W  = NV * L;
    // The coefficient of the last term, 1 or -1 (the real sign of i^d), as the engine checks
    // before it runs a kernel.
    static constexpr bool LAST_NEGATIVE = engine_last_coef(D) < 0;
    // Steps between two looks at the stop flag and the plotting thread's progress hook: about
    // the same time at every degree (a step costs about D), so that finished columns do not
    // wait long for the plotting thread to draw them. No run of steps is longer.
    static constexpr int64_t SLICE = 8192 / D;
    static_assert(W <= 32, "lane masks are kept in 32 bits");

    // One step of every vector: (x, y) -> F(x, y); xx and yy are x*x and y*y of the point on
    // entry and of the new point on exit; mod gets their sum. `buf` holds coef * x^(d-i) of each
    // term between the two phases: the chain that builds the powers runs upwards, the sums need
    // them downwards, and a buffer written once and read once is cheaper than registers spilled.
    // Each product is made as soon as its power is, so that the multiplier is busy while the
    // buffer is written, rather than waiting on the stores.
    static ENGINE_INLINE void step(T (&x)[NV], T (&y)[NV], T (&xx)[NV], T (&yy)[NV], const T (&cx)[NV],
                                   const T (&cy)[NV], T (&mod)[NV], const T (&coef)[D + 1], T (*buf)[NV]) {
        // Phase 1: powers of x, all vectors side by side to hide the latency of the chain.
        T xk[NV];
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) {
            buf[1][v] = V::mul(coef[D - 1], x[v]);
            if (D > 2) buf[2][v] = V::mul(coef[D - 2], xx[v]);
            xk[v] = xx[v];
        }
#pragma GCC unroll 64
        for (int k = 3; k <= D; ++k) {
#if defined(__wasm__)
            // Read once for all vectors: on the page each vector would read the coefficient
            // from memory again (the pins count as touching memory there) and the browser keeps
            // every read, one load per vector and power more than the products need.
            const T ck = coef[k < D ? D - k : 0];
#endif
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v) {
                xk[v] = V::mul(x[v], xk[v]);
                ENGINE_PIN(xk[v]);
                if (k < D) {
#if defined(__wasm__)
                    T product = V::mul(ck, xk[v]);
#else
                    T product = V::mul(coef[D - k], xk[v]);
#endif
                    ENGINE_PIN(product);
                    buf[k][v] = product;
                }
            }
        }
        // The powers are read back from the buffer, not kept in registers.
        asm volatile("" ::: "memory");

        // Phase 2: terms in ascending order, even ones into the real sum, odd ones into the
        // imaginary, all vectors side by side.
        T re[NV], im[NV], yk[NV];
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) {
            // i = 0: (1 * x^d) * 1.
            re[v] = xk[v];
            // i = 1: (coef * x^(d-1)) * y.
            im[v] = V::mul(buf[D - 1][v], y[v]);
            yk[v] = yy[v];
        }
#pragma GCC unroll 64
        for (int i = 2; i <= D; ++i) {
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v) {
                if (i > 2) {
                    yk[v] = V::mul(y[v], yk[v]);
                    ENGINE_PIN(yk[v]);
                }
                T& sum = i % 2 == 0 ? re[v] : im[v];
                if (i < D) {
                    sum = V::add(sum, V::mul(buf[D - i][v], yk[v]));
                } else if (LAST_NEGATIVE) {
                    // i = d: (-1 * 1) * y^d, added: the same as y^d subtracted.
                    sum = V::sub(sum, yk[v]);
                } else {
                    // i = d: (1 * 1) * y^d.
                    sum = V::add(sum, yk[v]);
                }
                ENGINE_PIN(sum);
            }
        }
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) {
            x[v]   = V::add(cx[v], re[v]);
            y[v]   = V::add(cy[v], im[v]);
            xx[v]  = V::mul(x[v], x[v]);
            yy[v]  = V::mul(y[v], y[v]);
            mod[v] = V::add(xx[v], yy[v]);
        }
    }

    // Per-worker lane state, in memory between runs of steps.
    struct Lanes {
        alignas(64) double x[W], y[W], cx[W], cy[W];  // x*x and y*y follow from x and y
        uint32_t active;                              // bit l: lane l holds a pixel
        // During a run of steps, the steps at which lanes escaped and which lanes did.
        uint32_t escapes[SLICE];
        int64_t escape_steps[SLICE];
        int64_t start[W];         // step count of the worker when the pixel began
        EngineColumn* column[W];  // where the pixel's results go
        int32_t row[W];
        T buf[D + 1][NV];  // coef * x^(d-i) of each term during a step
    };

    // The first step at which some lane reaches the iteration limit `limit`: that of the lane
    // that started first. A lane given a pixel starts after all others, so the deadline moves
    // only when a lane that started first stops.
    static ENGINE_INLINE int64_t first_deadline(const Lanes& s, int64_t limit) {
        constexpr int64_t NEVER = INT64_MAX;
        int64_t first           = NEVER;
        for (int l = 0; l < W; ++l) {
            const int64_t d = s.active >> l & 1 ? s.start[l] + limit : NEVER;
            first           = d < first ? d : first;
        }
        return first;
    }

    // Hands each lane that stopped in the last run of steps to `finish` with its step count:
    // first those that escaped, in the order they did, then those that reached the limit (a
    // lane just given a pixel started at `now`), which only happens from the deadline on.
    template <class Finish>
    static ENGINE_INLINE void finish_stopped(const Lanes& s, int noted, uint32_t escaped, int64_t now,
                                             int64_t deadline, int64_t limit, const Finish& finish) {
        for (int k = 0; k < noted; ++k) {
            const int64_t at = s.escape_steps[k];
            for (uint32_t f = s.escapes[k]; f != 0; f &= f - 1) {
                const int l = __builtin_ctz(f);
                finish(l, static_cast<int32_t>(at - s.start[l]));
            }
        }
        if (now >= deadline) {
            for (int l = 0; l < W; ++l) {
                if ((s.active >> l & 1) && !(escaped >> l & 1) && now - s.start[l] >= limit)
                    finish(l, static_cast<int32_t>(now - s.start[l]));
            }
        }
    }

    // What a worker reads of the job for every pixel, copied once: read through the job, each
    // would be read again after every byte of results stored.
    struct Picture {
        bool mandelbrot;
        int rows;
        int first_row;
        int32_t limit;
        const uint8_t* colours;
        double step_x, step_y, min_x, min_y, c_x, c_y;

        explicit Picture(const EngineJob& job)
            : mandelbrot(job.fractal.mandelbrot),
              rows(job.rows),
              first_row(job.first_row),
              limit(job.limit),
              colours(job.colours),
              step_x(job.fractal.step_x),
              step_y(job.fractal.step_y),
              min_x(job.fractal.min_x),
              min_y(job.fractal.min_y),
              c_x(job.fractal.c_x),
              c_y(job.fractal.c_y) {}
    };

    // Where this worker takes its pixels from: the rows of the column it took last.
    struct Source {
        const EngineJob& job;
        const Picture& picture;
        EngineScratch& scratch;
        int column            = -1;
        int row               = 0;
        double column_x       = 0.0;  // the column's x (Julia) or P (Mandelbrot)
        EngineColumn* results = nullptr;

        bool next(int* row_out, EngineColumn** results_out) {
            if (column < 0 || row >= picture.rows) {
                // The plotting thread draws the columns that are ready before it takes on a new
                // one: drawing is serial, so it goes first, and computing fills the gaps.
                if (job.on_progress) job.on_progress(job.progress_context);
                if (job.stop->load(std::memory_order_relaxed)) return false;
                if (job.on_progress &&
                    job.columns - job.next_column->load(std::memory_order_relaxed) < job.plotter_leaves)
                    return false;
                if (job.column_cap > 0 && scratch.used >= job.column_cap) return false;
                EngineColumn* place = scratch.take(job.rows);
                if (!place) {
                    job.out_of_memory->store(true, std::memory_order_relaxed);
                    job.stop->store(true, std::memory_order_relaxed);
                    engine_abandon_columns(job);
                    return false;
                }
                const int c = job.next_column->fetch_add(1, std::memory_order_relaxed);
                if (c >= job.columns) {
                    --scratch.used;  // not needed after all
                    return false;
                }
                column           = c;
                row              = 0;
                column_x         = static_cast<double>(c + job.first_column) * picture.step_x + picture.min_x;
                results          = place;
                results->left    = job.rows;
                results->deepest = 0;
                results->iterations = 0;
                results->index      = c;
                job.column_at[c]    = results;
            }
            *row_out     = row++;
            *results_out = results;
            return true;
        }
    };

    // Lane l takes pixel (column, row) of `src`'s column.
    static void start_lane(const Picture& g, Lanes& s, int l, const Source& src, int row,
                           EngineColumn* results, int64_t now) {
        double x0 = 0.0, y0 = 0.0, cx = g.c_x, cy = g.c_y;
        if (g.mandelbrot) {
            cx = src.column_x;
            cy = static_cast<double>(row + g.first_row) * g.step_y + g.min_y;
        } else {
            x0 = src.column_x;
            y0 = static_cast<double>(row + g.first_row) * g.step_y + g.min_y;
        }
        s.x[l]  = x0;
        s.y[l]  = y0;
        s.cx[l] = cx;
        s.cy[l] = cy;
        s.active |= 1u << l;
        s.start[l]  = now;
        s.column[l] = results;
        s.row[l]    = row;
    }

    static void park_lane(Lanes& s, int l) {
        s.active &= ~(1u << l);
        s.x[l] = s.y[l] = s.cx[l] = s.cy[l] = 0.0;
    }

    // run_steps at degree 2, where a step is x' = P + (x*x - y*y), y' = Q + (2x)*y: the same
    // operations, but the difference x*x - y*y is made as soon as the squares are (next to the
    // modulus) and carried into the next step in their place. One value less per vector to
    // hold leaves registers for a fourth vector, which the chain of a step (a multiplication
    // and two additions) needs to keep the multipliers busy. DOUBLED when the middle coefficient
    // is 2, as in every picture of z^2: 2 * x is then made as x + x, the same double, on an
    // adder rather than a multiplier, and without the coefficient held in a register.
    template <bool DOUBLED>
    static ENGINE_INLINE int64_t run_steps_2(Lanes& s, const T (&coef)[D + 1], T bound, int64_t now,
                                             int64_t until, int enough, uint32_t* escaped, int* noted_out) {
        static_assert(D == 2 && LAST_NEGATIVE, "x*x - y*y is the real part of the degree-2 step");
        T x[NV], y[NV], dd[NV];
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) {
            x[v]  = V::load(s.x + v * L);
            y[v]  = V::load(s.y + v * L);
            dd[v] = V::sub(V::mul(x[v], x[v]), V::mul(y[v], y[v]));
        }
        const uint32_t active = s.active;
        uint32_t out          = ~active;
        int noted             = 0;
        for (;;) {
            uint32_t over = 0;
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v) {
                const T im = V::mul(DOUBLED ? V::add(x[v], x[v]) : V::mul(coef[1], x[v]), y[v]);
                x[v]       = V::add(V::load(s.cx + v * L), dd[v]);
                y[v]       = V::add(V::load(s.cy + v * L), im);
                const T xx = V::mul(x[v], x[v]);
                const T yy = V::mul(y[v], y[v]);
                dd[v]      = V::sub(xx, yy);
                over |= V::mask_bits(V::gt(V::add(xx, yy), bound)) << (v * L);
            }
            const uint32_t fresh = over & ~out;
            out |= fresh;
            ++now;
            s.escapes[noted]      = fresh;
            s.escape_steps[noted] = now;
            noted += fresh != 0;
            if (__builtin_popcount(out & active) >= enough || now >= until) break;
        }
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) {
            V::store(s.x + v * L, x[v]);
            V::store(s.y + v * L, y[v]);
        }
        *escaped   = out & active;
        *noted_out = noted;
        return now;
    }

    // Runs steps until at least `enough` lanes have escaped or step `until` is reached, and
    // returns the step count reached. *escaped gets the lanes that escaped; s.escapes[k] and
    // s.escape_steps[k], k below *noted, which lanes escaped at which step. A lane that escapes
    // is no longer watched but goes on computing: its values are never read again (it is given
    // its next pixel from scratch) and lanes do not mix, so this is cheaper than leaving the loop
    // for every pixel, which at low degrees takes longer than the steps themselves. Lanes
    // without a pixel are never watched either.
    static ENGINE_INLINE int64_t run_steps(Lanes& s, const T (&coef)[D + 1], T bound, int64_t now,
                                           int64_t until, int enough, uint32_t* escaped, int* noted_out) {
        T x[NV], y[NV], xx[NV], yy[NV], cx[NV], cy[NV], mod[NV];
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) {
            x[v]  = V::load(s.x + v * L);
            y[v]  = V::load(s.y + v * L);
            cx[v] = V::load(s.cx + v * L);
            cy[v] = V::load(s.cy + v * L);
            // The same products the step that made the point computed for its modulus.
            xx[v]  = V::mul(x[v], x[v]);
            yy[v]  = V::mul(y[v], y[v]);
            mod[v] = V::set1(0.0);
        }
        // Lanes without a pixel count as out from the start, and are not counted.
        const uint32_t active = s.active;
        uint32_t out          = ~active;
        int noted             = 0;
        for (;;) {
            step(x, y, xx, yy, cx, cy, mod, coef, s.buf);
            uint32_t over = 0;
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v) over |= V::mask_bits(V::gt(mod[v], bound)) << (v * L);
            const uint32_t fresh = over & ~out;
            out |= fresh;
            ++now;
            // Noted in any case, kept only when some lane escaped: no branch to mispredict.
            s.escapes[noted]      = fresh;
            s.escape_steps[noted] = now;
            noted += fresh != 0;
            if (__builtin_popcount(out & active) >= enough || now >= until) break;
        }
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) {
            V::store(s.x + v * L, x[v]);
            V::store(s.y + v * L, y[v]);
        }
        *escaped   = out & active;
        *noted_out = noted;
        return now;
    }

    // The results of the column the lanes stopped last, kept here while lanes of that column
    // stop one after the other: through the column, each would wait on the store of the one
    // before, as the compiler cannot tell the column's counts from its steps.
    static constexpr bool LANE_ORDER = D == 3 || D == 4;
    struct Tally {
        EngineColumn* column = nullptr;
        int32_t left         = 0;
        int32_t deepest      = 0;
        int64_t iterations   = 0;

        ENGINE_INLINE void flush() {
            if (!column) return;
            column->left       = left;
            column->deepest    = deepest;
            column->iterations = iterations;
            column             = nullptr;
        }
        ENGINE_INLINE void use(EngineColumn* c) {
            if (c == column) return;
            flush();
            column     = c;
            left       = c->left;
            deepest    = c->deepest;
            iterations = c->iterations;
        }
    };

    // Degree 2: a step is eight operations per vector, so the hand-out of pixels between runs
    // of steps weighs as much as the steps. This worker keeps it lean: each lane's result
    // goes straight to its pixel's slot, a column's colours and counts are made in one pass
    // once all its steps are in, the rows of the current column are handed out from values
    // held here (the column is taken out of line), and a Julia lane writes only its point
    // (every lane has the same c).
    template <bool MANDELBROT>
    static void run_2(const EngineJob& job, EngineScratch& scratch) {
        T coef[D + 1];
        for (int i = 0; i <= D; ++i) coef[i] = V::set1(job.coef[i]);
        const T bound      = V::set1(job.bound);
        const bool doubled = job.coef[1] == 2.0;

        Lanes s;
        EngineStep* slot[W];  // where each lane's step count goes
        s.active     = 0;
        scratch.used = 0;
        const Picture g(job);
        Source src{job, g, scratch};
        // The rows of the current column still to hand out, held here rather than in src.
        int row                = 0;
        int rows               = 0;
        double column_x        = 0.0;
        EngineColumn* results  = nullptr;
        const auto take_column = [&]() __attribute__((noinline)) {
            int first            = 0;
            EngineColumn* placed = nullptr;
            if (!src.next(&first, &placed)) return false;
            row      = first;
            rows     = g.rows;
            column_x = src.column_x;
            results  = placed;
            src.row  = rows;  // the rest of the column is handed out from here
            return true;
        };
        const auto give = [&](int l, int64_t now) {
            if (row >= rows && !take_column()) return false;
            const double at = static_cast<double>(row + g.first_row) * g.step_y + g.min_y;
            if (MANDELBROT) {
                s.x[l]  = 0.0;
                s.y[l]  = 0.0;
                s.cx[l] = column_x;
                s.cy[l] = at;
            } else {
                s.x[l] = column_x;
                s.y[l] = at;
            }
            s.start[l]  = now;
            slot[l]     = results->steps + row;
            s.column[l] = results;
            ++row;
            return true;
        };
        int64_t now = 0;
        int live    = 0;
        for (int l = 0; l < W; ++l) {
            s.x[l] = s.y[l] = 0.0;
            s.cx[l]         = g.c_x;
            s.cy[l]         = g.c_y;
            if (give(l, now)) {
                s.active |= 1u << l;
                ++live;
            } else {
                s.cx[l] = s.cy[l] = 0.0;
            }
        }
        constexpr int ENOUGH = engine_stop_batch(D, W);
        int64_t next_look    = now + SLICE;
        int64_t deadline     = first_deadline(s, g.limit);
        while (live > 0) {
            const int64_t until = deadline < next_look ? deadline : next_look;
            uint32_t escaped    = 0;
            int noted           = 0;
            const int enough    = live < ENOUGH ? live : ENOUGH;
            now = doubled ? run_steps_2<true>(s, coef, bound, now, until, enough, &escaped, &noted)
                          : run_steps_2<false>(s, coef, bound, now, until, enough, &escaped, &noted);
            bool column_finished = false;
            bool first_stopped   = false;
            // The column of the lanes stopped last and its pixels under way, held here while
            // lanes of that column stop one after the other.
            EngineColumn* counted = nullptr;
            int32_t left          = 0;
            const auto finish     = [&](int l, int32_t n) {
                first_stopped   = first_stopped || s.start[l] + g.limit == deadline;
                *slot[l]        = static_cast<EngineStep>(n);
                EngineColumn* c = s.column[l];
                if (c != counted) {
                    if (counted) counted->left = left;
                    counted = c;
                    left    = c->left;
                }
                if (--left == 0) {
                    c->left = 0;
                    counted = nullptr;
                    close_column(job, g, *c);
                    column_finished = true;
                }
                if (!give(l, now)) {
                    s.active &= ~(1u << l);
                    s.x[l] = s.y[l] = s.cx[l] = s.cy[l] = 0.0;
                    --live;
                }
            };
            finish_stopped(s, noted, escaped, now, deadline, g.limit, finish);
            if (counted) counted->left = left;
            if (first_stopped) deadline = first_deadline(s, g.limit);
            if (job.stop->load(std::memory_order_relaxed)) return;
            if (now >= next_look || column_finished) {
                if (job.on_progress) job.on_progress(job.progress_context);
                next_look = now + SLICE;
            }
        }
    }

    // The colours and counts of a column whose steps are all in, and the column published.
    __attribute__((noinline)) static void close_column(const EngineJob& job, const Picture& g,
                                                       EngineColumn& c) {
        // Read into locals once: a byte stored may alias anything reached through memory. The
        // colours and the counts in loops of their own: the counts go to vector registers, and
        // a count read there and moved on to address a colour would wait on memory.
        const EngineStep* const steps  = c.steps;
        uint8_t* const colours         = c.colours;
        const uint8_t* const colour_of = g.colours;
        const int rows                 = g.rows;
        for (int r = 0; r < rows; ++r) colours[r] = colour_of[steps[r]];
        int64_t iterations = 0;
        int32_t deepest    = 0;
        for (int r = 0; r < rows; ++r) {
            iterations += steps[r];
            deepest = steps[r] > deepest ? steps[r] : deepest;
        }
        c.iterations = iterations;
        c.deepest    = deepest;
        job.done[c.index].store(ENGINE_COLUMN_DONE, std::memory_order_release);
        job.done[c.index].notify_all();
    }

    // Julia at degree 2 by batches that shrink. The pixels of a few columns are computed
    // together as arrays, in stages of a few steps each: every pixel still under way runs the stage's steps
    // in whole vectors, which note after each step which lanes are over the bound, and nothing
    // more; then each lane's count is made from the notes (the steps up to its first note),
    // the pixels that stopped go to a list with their counts, and those still under way are
    // moved to the front of the arrays for the next, longer stage. No lane is handed a pixel
    // between steps, and no run of steps ends at a step nobody foresaw. A lane that escaped
    // computes on harmlessly to the end of its stage, uncounted. All pixels of a stage have
    // made the same number of steps before it, so a count is that number plus the lane's own,
    // and no stage goes past the limit K. (Mandelbrot pictures, whose pixels take longer, were
    // slower this way than with the lanes handed out between runs of steps.)
    //
    // Four vectors: a point and its difference of squares each, and the values of one step in
    // flight, fill the sixteen registers of AVX2 and SSE2.
    static constexpr int NC = NV < 4 ? NV : 4;
    static constexpr int WC = NC * L;
    // Pixels computed together: several columns, or a part of a taller one. Large batches of
    // short columns also let the threads take columns in fewer, larger runs.
    static constexpr int CHUNK = 2048;
    // Stage lengths: short ones first, where most pixels stop, then longer ones, where the
    // handling of a stage would weigh more than the steps lanes compute beyond their escape.
    static constexpr int32_t MAX_STAGE = 64;
    static constexpr int32_t stage_length(int stage) {
        constexpr int32_t LENGTHS[] = {6, 8, 12, 16, 24, 32, MAX_STAGE};
        constexpr int COUNT         = static_cast<int>(sizeof LENGTHS / sizeof LENGTHS[0]);
        return LENGTHS[stage < COUNT ? stage : COUNT - 1];
    }

    struct Batch {
        alignas(64) double x[CHUNK + WC], y[CHUNK + WC];              // the points still under way
        alignas(64) double row[CHUNK + WC];                           // their places in the batch
        alignas(64) double done_row[CHUNK + WC], done_n[CHUNK + WC];  // the pixels stopped, their counts
        alignas(64) double over[MAX_STAGE][WC];  // after each step of a stage: lanes over the bound
        alignas(64) double lane[WC];             // 0, 1, ..., WC - 1: which lanes of a last group are live
        alignas(64) double p[L], q[L], bound[L], coef1[L];  // the constants of the steps
        int32_t counts[CHUNK];                              // the batch's counts, pixel by pixel
        EngineColumn* taken[CHUNK];                         // the columns of the batch
        double column[CHUNK];                               // and their x
    };

    // One stage of `length` steps of the `live` pixels at the front of the batch (the last group
    // of lanes filled up from beyond them), `base` steps made before it; the last stage ends
    // at the limit. Returns the pixels still under way, moved to the front.
    template <bool DOUBLED>
    static ENGINE_INLINE int stage_2(Batch& __restrict b, int live, int32_t base, int32_t length, bool last,
                                     int& finished) {
        static_assert(D == 2 && LAST_NEGATIVE, "x*x - y*y is the real part of the degree-2 step");
        int kept = 0;
        for (int g0 = 0; g0 < live; g0 += WC) {
            T x[NC], y[NC], dd[NC];
#pragma GCC unroll 8
            for (int v = 0; v < NC; ++v) {
                x[v]  = V::load(b.x + g0 + v * L);
                y[v]  = V::load(b.y + g0 + v * L);
                dd[v] = V::sub(V::mul(x[v], x[v]), V::mul(y[v], y[v]));
            }
            for (int32_t k = 0; k < length; ++k) {
#pragma GCC unroll 8
                for (int v = 0; v < NC; ++v) {
                    const T im = V::mul(DOUBLED ? V::add(x[v], x[v]) : V::mul(V::load(b.coef1), x[v]), y[v]);
                    x[v]       = V::add(V::load(b.p), dd[v]);
                    y[v]       = V::add(V::load(b.q), im);
                    const T xx = V::mul(x[v], x[v]);
                    const T yy = V::mul(y[v], y[v]);
                    dd[v]      = V::sub(xx, yy);
                    V::store(b.over[k] + v * L, V::mask_value(V::gt(V::add(xx, yy), V::load(b.bound))));
                    // The constants are read again for every vector: the registers hold the
                    // points and differences of all vectors and the values of one step, and a
                    // constant kept in one would push a point out to memory, onto its chain.
                    asm volatile("" : : "r"(&b) : "memory");
                }
            }
            // Each lane's count: the steps up to and including its first over the bound, or
            // all of them. Lanes beyond the last pixel start as stopped.
            const T last_lane = V::set1(static_cast<double>(live - g0 - 1));
            T alive[NC], n[NC];
#pragma GCC unroll 8
            for (int v = 0; v < NC; ++v) {
                alive[v] = V::select(V::gt(V::load(b.lane + v * L), last_lane), V::set1(1.0), V::set1(0.0));
                n[v]     = V::set1(0.0);
            }
            for (int32_t k = 0; k < length; ++k) {
#pragma GCC unroll 8
                for (int v = 0; v < NC; ++v) {
                    n[v]     = V::add(n[v], alive[v]);
                    alive[v] = V::clear_where(V::load(b.over[k] + v * L), alive[v]);
                }
            }
            // The pixels that stopped (all of them after the last stage) to the list of those
            // finished, with their counts, and those still under way moved to the front, in
            // place: none goes further forward than where it was read. Lanes beyond the last
            // pixel go to neither.
            const T made         = V::set1(static_cast<double>(base));
            const int here       = live - g0;
            const uint32_t group = here >= WC ? ~0u : (1u << here) - 1;
#pragma GCC unroll 8
            for (int v = 0; v < NC; ++v) {
                const uint32_t on   = last ? 0u : V::mask_bits(V::gt(alive[v], V::set1(0.0)));
                const uint32_t done = ~on & group >> (v * L) & ((1u << L) - 1);
                const T row         = V::load(b.row + g0 + v * L);
                V::store_selected(b.done_row + finished, row, done);
                V::store_selected(b.done_n + finished, V::add(made, n[v]), done);
                finished += __builtin_popcount(done);
                V::store_selected(b.x + kept, x[v], on);
                V::store_selected(b.y + kept, y[v], on);
                V::store_selected(b.row + kept, row, on);
                kept += __builtin_popcount(on);
            }
        }
        return kept;
    }

    static void run_julia_2(const EngineJob& job, EngineScratch& scratch) {
        const bool doubled = job.coef[1] == 2.0;
        scratch.used       = 0;
        const Picture g(job);
        Source src{job, g, scratch};
        void* const space = scratch.work_space(sizeof(Batch));
        if (!space) {
            job.out_of_memory->store(true, std::memory_order_relaxed);
            job.stop->store(true, std::memory_order_relaxed);
            engine_abandon_columns(job);
            return;
        }
        // Nothing else is reached through the batch: held in the scratch rather than on the
        // stack, it would otherwise have values read from memory again after its stores.
        Batch& __restrict b = *new (space) Batch;
        const double step_y = g.step_y, min_y = g.min_y;
        const int first_row = g.first_row, all_rows = g.rows;
        for (int l = 0; l < WC; ++l) b.lane[l] = l;
        V::store(b.p, V::set1(g.c_x));
        V::store(b.q, V::set1(g.c_y));
        V::store(b.bound, V::set1(job.bound));
        V::store(b.coef1, V::set1(job.coef[1]));
        // Lane-steps since the plotting thread's hook last ran.
        int64_t since_look = 0;
        // Columns of up to half a batch are taken several at a time, so that the last group of
        // lanes of a stage, filled up from beyond the pixels, weighs less; a taller column is
        // computed alone, in parts.
        const int together = g.rows > 0 && g.rows <= CHUNK / 2 ? CHUNK / g.rows : 1;
        for (;;) {
            int columns = 0;
            while (columns < together) {
                int first             = 0;
                EngineColumn* results = nullptr;
                if (!src.next(&first, &results)) break;
                src.row           = g.rows;  // the whole column is computed here
                b.taken[columns]  = results;
                b.column[columns] = src.column_x;
                ++columns;
            }
            if (columns == 0) return;
            for (int r0 = 0; r0 < all_rows; r0 += CHUNK) {
                const int rows = all_rows - r0 < CHUNK ? all_rows - r0 : CHUNK;
                int m          = 0;
                for (int c = 0; c < columns; ++c) {
                    for (int i = 0; i < rows; ++i, ++m) {
                        b.x[m]   = b.column[c];
                        b.y[m]   = static_cast<double>(r0 + i + first_row) * step_y + min_y;
                        b.row[m] = m;
                    }
                }
                int live     = m;
                int32_t base = 0;
                int finished = 0;
                for (int stage = 0; live > 0; ++stage) {
                    const int32_t want   = stage_length(stage);
                    const int32_t length = want < g.limit - base ? want : g.limit - base;
                    const bool last      = base + length >= g.limit;
                    // The lanes beyond the last pixel compute on a harmless point.
                    for (int i = live; i % WC != 0; ++i) b.x[i] = b.y[i] = b.row[i] = 0.0;
                    since_look += static_cast<int64_t>(live) * length;
                    live = doubled ? stage_2<true>(b, live, base, length, last, finished)
                                   : stage_2<false>(b, live, base, length, last, finished);
                    base += length;
                    if (job.stop->load(std::memory_order_relaxed)) return;
                    if (since_look >= SLICE * W) {
                        if (job.on_progress) job.on_progress(job.progress_context);
                        since_look = 0;
                    }
                }
                for (int i = 0; i < m; ++i)
                    b.counts[static_cast<int>(b.done_row[i])] = static_cast<int32_t>(b.done_n[i]);
                for (int c = 0; c < columns; ++c) {
                    EngineStep* const steps = b.taken[c]->steps + r0;
                    for (int i = 0; i < rows; ++i) steps[i] = static_cast<EngineStep>(b.counts[c * rows + i]);
                }
            }
            for (int c = 0; c < columns; ++c) {
                b.taken[c]->left = 0;
                close_column(job, g, *b.taken[c]);
            }
        }
    }

    // The worker of degree 2, for the kind of set of the picture.
    static void run_degree_2(const EngineJob& job, EngineScratch& scratch) {
        if (job.fractal.mandelbrot)
            run_2<true>(job, scratch);
        else
            run_julia_2(job, scratch);
    }

    static void run(const EngineJob& job, EngineScratch& scratch) {
        T coef[D + 1];
        for (int i = 0; i <= D; ++i) coef[i] = V::set1(job.coef[i]);
        const T bound = V::set1(job.bound);

        Lanes s;
        s.active     = 0;
        scratch.used = 0;
        const Picture g(job);
        Source src{job, g, scratch};
        int64_t now = 0;
        int live    = 0;
        for (int l = 0; l < W; ++l) {
            int row               = 0;
            EngineColumn* results = nullptr;
            if (src.next(&row, &results)) {
                start_lane(g, s, l, src, row, results, now);
                ++live;
            } else {
                park_lane(s, l);
            }
        }
        // Lanes that escape before the steps stop to hand out new pixels: at low degrees a step
        // is so short that leaving the loop per pixel would cost more than lanes idling.
        constexpr int ENOUGH = engine_stop_batch(D, W);
        int64_t next_look    = now + SLICE;
        int64_t deadline     = first_deadline(s, g.limit);
        while (live > 0) {
            const int64_t until = deadline < next_look ? deadline : next_look;
            uint32_t escaped    = 0;
            int noted           = 0;
            now = run_steps(s, coef, bound, now, until, live < ENOUGH ? live : ENOUGH, &escaped, &noted);

            bool column_finished = false;
            bool first_stopped   = false;
            Tally tally;
            // Lane l's pixel stopped after n steps: its results in, the lane given the next pixel.
            const auto finish = [&](int l, int32_t n) {
                first_stopped   = first_stopped || s.start[l] + g.limit == deadline;
                EngineColumn* c = s.column[l];
                tally.use(c);
                c->steps[s.row[l]]   = static_cast<EngineStep>(n);
                c->colours[s.row[l]] = g.colours[n];
                tally.iterations += n;
                tally.deepest = n > tally.deepest ? n : tally.deepest;
                if (--tally.left == 0) {
                    tally.flush();
                    // Which column this is: the one whose results these are.
                    const int col = c->index;
                    job.done[col].store(ENGINE_COLUMN_DONE, std::memory_order_release);
                    job.done[col].notify_all();
                    column_finished = true;
                }
                int nrow                   = 0;
                EngineColumn* next_results = nullptr;
                if (src.next(&nrow, &next_results)) {
                    start_lane(g, s, l, src, nrow, next_results, now);
                } else {
                    park_lane(s, l);
                    --live;
                }
            };
            if constexpr (LANE_ORDER) {
                // The step at which each lane stopped, then the lanes in order, their columns'
                // counts kept in the columns.
                int64_t stop_at[W];
                for (int k = 0; k < noted; ++k)
                    for (uint32_t f = s.escapes[k]; f != 0; f &= f - 1)
                        stop_at[__builtin_ctz(f)] = s.escape_steps[k];
                uint32_t stopped = escaped;
                if (now >= deadline) {
                    for (int l = 0; l < W; ++l) {
                        if ((s.active >> l & 1) && !(escaped >> l & 1) && now - s.start[l] >= g.limit) {
                            stopped |= 1u << l;
                            stop_at[l] = now;
                        }
                    }
                }
                while (stopped != 0) {
                    const int l = __builtin_ctz(stopped);
                    stopped &= stopped - 1;
                    first_stopped             = first_stopped || s.start[l] + g.limit == deadline;
                    const int32_t n           = static_cast<int32_t>(stop_at[l] - s.start[l]);
                    EngineColumn& results     = *s.column[l];
                    results.steps[s.row[l]]   = static_cast<EngineStep>(n);
                    results.colours[s.row[l]] = g.colours[n];
                    results.iterations += n;
                    results.deepest = n > results.deepest ? n : results.deepest;
                    if (--results.left == 0) {
                        const int col = results.index;
                        job.done[col].store(ENGINE_COLUMN_DONE, std::memory_order_release);
                        job.done[col].notify_all();
                        column_finished = true;
                    }
                    int nrow                   = 0;
                    EngineColumn* next_results = nullptr;
                    if (src.next(&nrow, &next_results)) {
                        start_lane(g, s, l, src, nrow, next_results, now);
                    } else {
                        park_lane(s, l);
                        --live;
                    }
                }
            } else {
                finish_stopped(s, noted, escaped, now, deadline, g.limit, finish);
            }
            tally.flush();
            if (first_stopped) deadline = first_deadline(s, g.limit);
            if (job.stop->load(std::memory_order_relaxed)) return;
            if (now >= next_look || column_finished) {
                if (job.on_progress) job.on_progress(job.progress_context);
                next_look = now + SLICE;
            }
        }
    }
};

// One entry of a part's table: the kernel of degree D if D belongs to part PART, else null.
// Only the kernels of the part are instantiated.
template <class V, int PART, int D>
constexpr EngineWorkerFn engine_part_entry() {
    if constexpr (engine_kernel_part(D) == PART && D == 2)
        return &EngineKernel<V, D>::run_degree_2;
    else if constexpr (engine_kernel_part(D) == PART)
        return &EngineKernel<V, D>::run;
    else
        return nullptr;
}

// The table of one part of one instruction set's kernels, indexed by degree: the degrees d with
// engine_kernel_part(d) == PART, null elsewhere.
template <class V, int PART, int... DS>
constexpr std::array<EngineWorkerFn, ENGINE_MAX_DEGREE + 1> engine_table(std::integer_sequence<int, DS...>) {
    std::array<EngineWorkerFn, ENGINE_MAX_DEGREE + 1> table{};
    ((table[DS + ENGINE_MIN_DEGREE] = engine_part_entry<V, PART, DS + ENGINE_MIN_DEGREE>()), ...);
    return table;
}

template <class V, int PART>
const EngineWorkerFn* engine_kernel_table() {
    static constexpr std::array<EngineWorkerFn, ENGINE_MAX_DEGREE + 1> table =
        engine_table<V, PART>(std::make_integer_sequence<int, ENGINE_MAX_DEGREE - ENGINE_MIN_DEGREE + 1>{});
    return table.data();
}

#undef ENGINE_INLINE
#undef ENGINE_PIN

}  // namespace
