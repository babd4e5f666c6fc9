// Tiles of a grid of any size from the fast engine: every step count equal to the reference
// computation's for the pixel, for both kinds, many degrees, several instruction sets and thread
// counts, tiles far into a large grid, and the ends a tile can come to.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "app/plot.h"
#include "engine/engine.h"
#include "engine/private/engine_internal.h"
#include "graphics/graphics.h"
#include "machine/pc.h"
#include "support/headless.h"
#include "support/reference_pixel.h"

namespace {

struct Region {
    int frac_mode;
    double min_x, max_x, min_y, max_y;
    double c_x, c_y;
};

// Some of everything: escapes after one step, slow escapes, points that never escape.
Region region_for(int frac_mode, int degree) {
    if (plot_is_julia(frac_mode))
        return {FRAC_JULIA, -1.6, 1.6, -1.2, 1.2, degree == 2 ? -0.75 : 0.3, degree == 2 ? 0.11 : 0.5};
    return {FRAC_MANDELBROT, -2.1, 1.3, -1.3, 1.2, 0.0, 0.0};
}

// The grid of `columns` x `rows` pixels over the region, with the terms of z^degree.
EngineGrid grid_over(const Region& r, int degree, int columns, int rows, int16_t m, int16_t k, int threads) {
    EngineGrid g     = {};
    EngineFractal& f = g.fractal;
    f.degree         = degree;
    g.columns        = columns;
    g.rows           = rows;
    f.k              = k;
    f.m              = m;
    poly_setup(degree);
    for (int i = 0; i <= degree; ++i) f.coef[i] = g_poly.TERM_COEF[i];
    f.mandelbrot = !plot_is_julia(r.frac_mode);
    f.step_x     = reference_step(r.min_x, r.max_x, columns);
    f.step_y     = reference_step(r.min_y, r.max_y, rows);
    f.min_x      = r.min_x;
    f.min_y      = r.min_y;
    f.c_x        = r.c_x;
    f.c_y        = r.c_y;
    g.threads    = threads;
    return g;
}

int32_t reference_at(const Region& r, const EngineGrid& g, int column, int row) {
    const EngineFractal& f = g.fractal;
    return reference_pixel_steps(r.frac_mode, f.degree, column, row, f.step_x, f.step_y, f.min_x, f.min_y,
                                 f.c_x, f.c_y, f.m, f.k);
}

// The whole grid of `columns` x `rows` in tiles of `tile_columns` x `tile_rows` (the last of a
// row or column of tiles smaller), each compared pixel by pixel.
void check_in_tiles(const Region& r, EngineGrid g, int columns, int rows, int tile_columns, int tile_rows) {
    std::vector<int32_t> steps;
    for (int top = 0; top < rows; top += tile_rows) {
        for (int left = 0; left < columns; left += tile_columns) {
            g.first_row    = top;
            g.rows         = std::min(tile_rows, rows - top);
            g.first_column = left;
            g.columns      = std::min(tile_columns, columns - left);
            steps.assign(static_cast<size_t>(g.rows) * g.columns, -1);
            ASSERT_EQ(ENGINE_GRID_DONE, engine_compute_grid(g, steps.data()));
            for (int row = 0; row < g.rows; ++row)
                for (int c = 0; c < g.columns; ++c)
                    ASSERT_EQ(reference_at(r, g, left + c, top + row),
                              steps[static_cast<size_t>(row) * g.columns + c])
                        << "column " << left + c << ", row " << top + row;
        }
    }
}

class EngineGridTest : public ::testing::Test {
protected:
    void SetUp() override { test_reset_all(); }
    void TearDown() override { engine_force_isa(ENGINE_ISA_COUNT); }
};

TEST_F(EngineGridTest, TilesMatchTheReferenceAtEveryPixel) {
    struct Engine {
        EngineIsa isa;
        int threads;
    };
    std::vector<Engine> engines = {
        {ENGINE_ISA_COUNT, 1}, {ENGINE_ISA_COUNT, 5}, {ENGINE_ISA_SCALAR, 2}, {ENGINE_ISA_SSE2, 3}};
    for (int degree : {2, 3, 4, 5, 6, 9, 17, 50}) {
        for (int kind : {FRAC_JULIA, FRAC_MANDELBROT}) {
            const Region r = region_for(kind, degree);
            for (const Engine& e : engines) {
                SCOPED_TRACE("degree " + std::to_string(degree) +
                             (plot_is_julia(kind) ? " julia" : " mandelbrot") + ", " +
                             engine_isa_name(e.isa) + ", " + std::to_string(e.threads) + " threads");
                engine_force_isa(e.isa);
                check_in_tiles(r, grid_over(r, degree, 23, 17, 100, 30, e.threads), 23, 17,
                               e.threads == 2 ? 23 : 9, 5);
                if (HasFailure()) return;
            }
        }
    }
}

TEST_F(EngineGridTest, LimitsOfOneStepAndNone) {
    // K of 0 and 1 make one step; M of 0 lets nothing but the origin's orbit stay.
    for (int16_t k : {0, 1, 2}) {
        for (int16_t m : {0, 4}) {
            SCOPED_TRACE("K " + std::to_string(k) + ", M " + std::to_string(m));
            const Region r = region_for(FRAC_MANDELBROT, 3);
            check_in_tiles(r, grid_over(r, 3, 9, 7, m, k, 2), 9, 7, 4, 3);
        }
    }
}

TEST_F(EngineGridTest, TallColumnsAtDegreeTwo) {
    // Columns too tall to be computed several at a time (1100 rows), and taller than a batch
    // (2500 rows, computed in parts), with a limit that ends in the middle of the longest runs
    // of steps: the step counts are the reference's at every pixel, for every instruction set.
    for (int rows : {1100, 2500}) {
        for (int kind : {FRAC_JULIA, FRAC_MANDELBROT}) {
            for (EngineIsa isa : {ENGINE_ISA_COUNT, ENGINE_ISA_SSE2, ENGINE_ISA_SCALAR}) {
                SCOPED_TRACE(std::to_string(rows) + " rows, " +
                             (plot_is_julia(kind) ? "julia, " : "mandelbrot, ") + engine_isa_name(isa));
                engine_force_isa(isa);
                const Region r = region_for(kind, 2);
                check_in_tiles(r, grid_over(r, 2, 3, rows, 100, 300, 2), 3, rows, 3, rows);
                if (HasFailure()) return;
            }
        }
    }
}

TEST_F(EngineGridTest, TilesFarIntoALargeGrid) {
    // Columns and rows of a tile are counted from the corner of the whole grid: tiles near the
    // far edges of a 16384 x 16384 grid over a small region, where each pixel's plane point
    // differs from its neighbours' in the last bits.
    const Region r = {FRAC_MANDELBROT, -0.7454, -0.7452, 0.1130, 0.1132, 0.0, 0.0};
    EngineGrid g   = grid_over(r, 2, 16384, 16384, 100, 400, 3);
    std::vector<int32_t> steps;
    const int corners[][2] = {{16371, 16381}, {0, 8190}, {8000, 1}};
    for (const auto& corner : corners) {
        g.first_column = corner[0];
        g.columns      = 13;
        g.first_row    = corner[1];
        g.rows         = 3;
        steps.assign(static_cast<size_t>(g.rows) * g.columns, -1);
        ASSERT_EQ(ENGINE_GRID_DONE, engine_compute_grid(g, steps.data()));
        for (int row = 0; row < g.rows; ++row)
            for (int c = 0; c < g.columns; ++c)
                ASSERT_EQ(reference_at(r, g, g.first_column + c, g.first_row + row),
                          steps[static_cast<size_t>(row) * g.columns + c])
                    << "column " << g.first_column + c << ", row " << g.first_row + row;
    }
}

TEST_F(EngineGridTest, ColoursGoInPlaceRowByRowAtTheirStride) {
    // Tiles as colours into a wider buffer: each pixel the colour of the reference's step count,
    // nothing beside the tile touched. 41 columns: two whole groups of sixteen and a part.
    const Region r  = region_for(FRAC_MANDELBROT, 3);
    const int16_t k = 30;
    std::vector<uint8_t> colour_of(k + 1);
    for (int n = 0; n <= k; ++n) colour_of[n] = static_cast<uint8_t>(n * 7 % 251 + 1);
    constexpr int COLUMNS = 41, ROWS = 13, STRIDE = 50, LEFT = 4;
    for (int threads : {1, 3, 6}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        EngineGrid g = grid_over(r, 3, COLUMNS, ROWS * 2, 100, k, threads);
        g.first_row  = ROWS;  // the upper half of the grid
        g.rows       = ROWS;
        std::vector<uint8_t> buffer(static_cast<size_t>(STRIDE) * ROWS, 0);
        ASSERT_EQ(ENGINE_GRID_DONE,
                  engine_compute_grid_colours(g, colour_of.data(), buffer.data() + LEFT, STRIDE));
        for (int row = 0; row < ROWS; ++row)
            for (int x = 0; x < STRIDE; ++x) {
                const uint8_t have = buffer[static_cast<size_t>(row) * STRIDE + x];
                if (x < LEFT || x >= LEFT + COLUMNS)
                    ASSERT_EQ(have, 0) << "beside the tile: " << x << ", row " << row;
                else
                    ASSERT_EQ(have, colour_of[reference_at(r, g, x - LEFT, ROWS + row)])
                        << "column " << x - LEFT << ", row " << ROWS + row;
            }
        EXPECT_GT(engine_last_iterations(), int64_t{COLUMNS} * ROWS);
    }
}

// The engine takes any middle coefficient: at degree 2 one other than the 2 of z^2 is multiplied
// by, where 2x is made as x + x, and the step counts are still the reference's with that term.
TEST_F(EngineGridTest, DegreeTwoWithAnotherMiddleCoefficient) {
    constexpr int COLUMNS = 23, ROWS = 17;
    for (int kind : {FRAC_JULIA, FRAC_MANDELBROT}) {
        for (EngineIsa isa : {ENGINE_ISA_COUNT, ENGINE_ISA_SSE2, ENGINE_ISA_SCALAR}) {
            SCOPED_TRACE(std::string(plot_is_julia(kind) ? "julia, " : "mandelbrot, ") +
                         engine_isa_name(isa));
            const Region r    = region_for(kind, 2);
            EngineGrid g      = grid_over(r, 2, COLUMNS, ROWS, 100, 30, 2);
            g.fractal.coef[1] = 3;
            engine_force_isa(isa);
            std::vector<int32_t> steps(static_cast<size_t>(COLUMNS) * ROWS, -1);
            ASSERT_EQ(ENGINE_GRID_DONE, engine_compute_grid(g, steps.data()));
            const EngineFractal& f = g.fractal;
            poly_setup(2);
            g_poly.TERM_COEF[1] = 3;
            int differ_from_z2  = 0;
            for (int row = 0; row < ROWS; ++row) {
                for (int c = 0; c < COLUMNS; ++c) {
                    const int32_t n = steps[static_cast<size_t>(row) * COLUMNS + c];
                    ASSERT_EQ(reference_orbit_steps(r.frac_mode, 2, c, row, f.step_x, f.step_y, f.min_x,
                                                    f.min_y, f.c_x, f.c_y, f.m, f.k),
                              n)
                        << "column " << c << ", row " << row;
                    differ_from_z2 += n != reference_pixel_steps(r.frac_mode, 2, c, row, f.step_x, f.step_y,
                                                                 f.min_x, f.min_y, f.c_x, f.c_y, f.m, f.k);
                    g_poly.TERM_COEF[1] = 3;  // reference_pixel_steps set up the tables of z^2
                }
            }
            // The coefficient shows in the picture: the check above is not that of z^2 again.
            EXPECT_GT(differ_from_z2, COLUMNS * ROWS / 4);
        }
    }
}

TEST_F(EngineGridTest, CancelledUnsupportedAndEmptyTiles) {
    const Region r = region_for(FRAC_JULIA, 4);
    EngineGrid g   = grid_over(r, 4, 300, 40, 100, 500, 4);
    std::vector<int32_t> steps(300 * 40, -1);
    const std::atomic<bool> cancel{true};
    g.cancel = &cancel;
    EXPECT_EQ(ENGINE_GRID_CANCELLED, engine_compute_grid(g, steps.data()));
    // The next tile, not cancelled, is whole on the same threads and buffers.
    g.cancel = nullptr;
    check_in_tiles(r, g, 300, 40, 300, 40);

    EngineGrid odd     = g;
    odd.fractal.degree = 1;
    EXPECT_EQ(ENGINE_GRID_UNSUPPORTED, engine_compute_grid(odd, steps.data()));
    odd                 = g;
    odd.fractal.coef[0] = 2;  // not the expansion of z^d
    EXPECT_EQ(ENGINE_GRID_UNSUPPORTED, engine_compute_grid(odd, steps.data()));
    odd           = g;
    odd.first_row = -1;
    EXPECT_EQ(ENGINE_GRID_UNSUPPORTED, engine_compute_grid(odd, steps.data()));
    odd              = g;
    odd.first_column = -1;
    EXPECT_EQ(ENGINE_GRID_UNSUPPORTED, engine_compute_grid(odd, steps.data()));
    odd      = g;
    odd.rows = 0;
    EXPECT_EQ(ENGINE_GRID_DONE, engine_compute_grid(odd, steps.data()));
}

TEST_F(EngineGridTest, PicturesAfterTilesAreTheReferencesPictures) {
    // Tiles of other heights leave the scratch laid out for them; a plot after them is unchanged.
    const Region r = region_for(FRAC_MANDELBROT, 5);
    check_in_tiles(r, grid_over(r, 5, 50, 30, 100, 40, 3), 50, 30, 50, 7);
    auto plot = [](PlotEngine engine) {
        g_engine.engine  = engine;
        g_engine.threads = 3;
        gfx_set_mode(13);
        g_plot.DEGREE = 5;
        poly_setup(5);
        g_plot.P_MIN = -1.5;
        g_plot.P_MAX = 1.5;
        g_plot.Q_MIN = -1.2;
        g_plot.Q_MAX = 1.2;
        g_plot.M     = 100;
        g_plot.K     = 40;
        g_plot.H_RES = 40;
        g_plot.V_RES = 30;
        compute_picture(FRAC_MANDELBROT);
        return std::vector<uint8_t>(&g_pc.plane[0][0], &g_pc.plane[0][0] + sizeof g_pc.plane);
    };
    const std::vector<uint8_t> fast = plot(ENGINE_FAST);
    EXPECT_TRUE(fast == plot(ENGINE_REFERENCE));
}

}  // namespace
