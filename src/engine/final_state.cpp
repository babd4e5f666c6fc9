// The reference's final state of a fast picture: the values of the last pixel computed, and
// orbit tables whose entry j comes from the last pixel (in computing order) whose orbit reached
// point j, replayed with every operation of the reference.
#include "engine/private/engine_internal.h"

int32_t engine_replay_pixel(const EngineJob& job, int column, int row, int32_t keep_below,
                            double* modulus_sq) {
    double x = 0.0, y = 0.0, cx = job.fractal.c_x, cy = job.fractal.c_y;
    if (job.fractal.mandelbrot) {
        cx = static_cast<double>(column) * job.fractal.step_x + job.fractal.min_x;
        cy = static_cast<double>(row) * job.fractal.step_y + job.fractal.min_y;
    } else {
        x = static_cast<double>(column) * job.fractal.step_x + job.fractal.min_x;
        y = static_cast<double>(row) * job.fractal.step_y + job.fractal.min_y;
    }
    if (keep_below <= 0 && job.orbit_points > 0) {
        job.orbit_x[0] = x;
        job.orbit_y[0] = y;
    }
    const int d = job.fractal.degree;
    double xp[ENGINE_MAX_DEGREE + 1], yp[ENGINE_MAX_DEGREE + 1];
    xp[0]          = 1.0;
    yp[0]          = 1.0;
    int32_t n      = 0;
    double modulus = 0.0;
    do {
        for (int k = 1; k <= d; ++k) {
            xp[k] = x * xp[k - 1];
            yp[k] = y * yp[k - 1];
        }
        double re = 0.0, im = 0.0;
        for (int i = 0; i <= d; ++i) {
            const double term = (job.coef[i] * xp[d - i]) * yp[i];
            if (i % 2 == 0)
                re = re + term;
            else
                im = im + term;
        }
        x = cx + re;
        y = cy + im;
        ++n;
        if (n >= keep_below && n < job.orbit_points) {
            job.orbit_x[n] = x;
            job.orbit_y[n] = y;
        }
        modulus = x * x + y * y;
    } while (!(modulus > job.bound) && n < job.limit);
    *modulus_sq = modulus;
    return n;
}

// Walks back from the last pixel, replaying only the pixels that reach further than all later
// ones, and passing over whole columns whose deepest pixel does not.
void engine_leave_final_state(const EngineJob& job, int last_column, int32_t deepest,
                              EngineOutcome* outcome) {
    const int last_row = job.rows - 1;
    double modulus     = 0.0;
    int32_t covered    = engine_replay_pixel(job, last_column, last_row, 0, &modulus);
    for (int c = last_column; c >= 0 && covered < deepest; --c) {
        const EngineColumn& column = *job.column_at[c];
        if (column.deepest <= covered) continue;
        for (int r = c == last_column ? last_row - 1 : last_row; r >= 0 && covered < deepest; --r) {
            if (column.steps[r] <= covered) continue;
            double ignored = 0.0;
            covered        = engine_replay_pixel(job, c, r, covered + 1, &ignored);
        }
    }
    outcome->modulus_sq = modulus;
    outcome->last_steps = job.column_at[last_column]->steps[last_row];
}
