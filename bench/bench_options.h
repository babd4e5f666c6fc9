// The benchmarks' pictures (bench_pictures.h) as mavrelon-render's options, for the native
// benchmarks that plot or render through the tools' settings.
#pragma once

#include "app/plot.h"
#include "bench_pictures.h"
#include "tools/render_options.h"

// The region of each picture is the engine benchmark's, so the 640 x 350 figures compare.
inline RenderOptions bench_render_options(const BenchPicture& p) {
    RenderOptions o;
    o.frac_mode         = p.frac_mode;
    o.degree            = p.degree;
    o.m                 = BENCH_M;
    o.k                 = BENCH_K;
    o.mode              = BENCH_MODE;
    const BenchRegion r = bench_region(p);
    o.x_min = r.x_min, o.x_max = r.x_max, o.y_min = r.y_min, o.y_max = r.y_max;
    if (plot_is_julia(p.frac_mode)) o.p = r.p, o.q = r.q;
    return o;
}
