// Pictures of any size: the plot's plane, arithmetic and colour rule over a W x H grid, computed
// in bands of rows by the fast engine and written to the PNG row by row. Grid rows count from the
// bottom as the plot's rows do; the PNG's rows from the top.
#include "tools/render_size.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/plot.h"
#include "engine/engine.h"
#include "graphics/graphics.h"
#include "machine/pc.h"
#include "machine/video_modes.h"
#include "tools/output_file.h"
#include "tools/pic_tool.h"
#include "tools/png_io.h"

namespace {

// The picture is computed in bands of whole pixel rows, each band in tiles of about TILE_SAMPLES
// samples (at least one pixel across) and at least TILE_SAMPLE_ROWS rows of samples: small
// enough that a tile's step counts and the engine's scratch for it (which has a few dozen bytes
// per column of samples on top of the samples) stay a megabyte or two whatever the width and
// the supersampling, large enough that handing a tile to the threads costs next to nothing.
constexpr int TILE_SAMPLES     = 1 << 18;
constexpr int TILE_SAMPLE_ROWS = 32;

// The progress bar shows once a render has taken this long, and changes at most this often.
constexpr double PROGRESS_AFTER_SECONDS = 0.5;
constexpr double PROGRESS_EVERY_SECONDS = 0.1;
constexpr int PROGRESS_BAR_WIDTH        = 24;

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The sRGB curve of a value from 0 to 1, and its inverse.
double srgb_to_linear(double s) { return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); }

// The linear light of each 8-bit value, and the light half-way between neighbouring values:
// value v + 1 begins where thresholds[v] is reached.
struct SrgbTables {
    double linear[256];
    double thresholds[255];
};

SrgbTables make_srgb_tables(void) {
    SrgbTables t = {};
    for (int v = 0; v < 256; ++v) t.linear[v] = srgb_to_linear(v / 255.0);
    for (int v = 0; v < 255; ++v) t.thresholds[v] = srgb_to_linear((v + 0.5) / 255.0);
    return t;
}

const SrgbTables& srgb_tables(void) {
    static const SrgbTables tables = make_srgb_tables();
    return tables;
}

// ---------------------------------------------------------------------------------------------
// The progress bar.
// ---------------------------------------------------------------------------------------------
struct Progress {
    bool enabled = false;
    bool shown   = false;
    Clock::time_point start, last;
};

Progress progress_start(bool quiet) {
    Progress p;
    p.enabled = !quiet && ::isatty(STDERR_FILENO) == 1;
    p.start = p.last = Clock::now();
    return p;
}

void progress_show(Progress& p, int rows_done, int rows) {
    if (!p.enabled) return;
    const Clock::time_point now = Clock::now();
    const double seconds        = seconds_between(p.start, now);
    if (seconds < PROGRESS_AFTER_SECONDS ||
        (p.shown && seconds_between(p.last, now) < PROGRESS_EVERY_SECONDS))
        return;
    p.last  = now;
    p.shown = true;
    std::fprintf(stderr, "\r%s\033[K", render_size_progress_line(rows_done, rows, seconds).c_str());
    std::fflush(stderr);
}

// Takes the bar off the line again, so that whatever follows starts on a clean line.
void progress_end(Progress& p) {
    if (!p.shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    p.shown = false;
}

std::string clock_text(double seconds) {
    const long s = std::lround(std::max(0.0, seconds));
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// ---------------------------------------------------------------------------------------------
// The render.
// ---------------------------------------------------------------------------------------------
struct SizedRender {
    int width = 0, height = 0;       // pixels of the picture
    int n    = 1;                    // samples across (and down) a pixel
    bool rgb = false;                // a 24-bit RGB PNG of averaged samples, else indexed colour
    EngineGrid grid{};               // the grid of samples; the tile is set per tile
    std::vector<uint8_t> colour_of;  // the colour of a pixel after n steps, n from 0 to max(K, 1)
    std::vector<PngRgb> palette;     // the colours the mode shows
    double light[16][3] = {};        // the linear light of each colour's red, green and blue
    int band_rows       = 1;         // pixel rows per band
    int tile_width      = 1;         // pixels across a tile
    std::vector<int32_t> steps;      // a tile's step counts, row by row from its lowest
    // Two bands' pixels, each row by row from its lowest: colours (indexed), or the light of
    // each pixel's samples summed, red, green and blue (RGB). One band is computed while the
    // other is written.
    std::vector<uint8_t> colours[2];
    std::vector<double> sums[2];
    std::vector<uint8_t> row;  // one PNG row, the writer's
    std::string path;          // the PNG, for messages
};

// The plane of the kind with the steps of a plot of width x height, as the plot sets them, and
// the grid of samples over it: for n samples across a pixel, n times the pixels at a step of
// step / n, centred on the pixels' own points (one sample per pixel: the very grid of the plot).
void set_grid(SizedRender& r, const RenderOptions& o) {
    g_plot.H_RES = r.width;
    g_plot.V_RES = r.height;
    plot_plane_steps(o.frac_mode);
    const PlotPlane plane = plot_plane(o.frac_mode);
    poly_setup(o.degree);

    EngineGrid& g = r.grid;
    g.degree      = o.degree;
    g.k           = g_plot.K;
    g.m           = g_plot.M;
    for (int i = 0; i <= o.degree; ++i) g.coef[i] = g_poly.TERM_COEF[i];
    g.mandelbrot = o.frac_mode != FRAC_JULIA;
    g.step_x     = plane.x_step / r.n;
    g.step_y     = plane.y_step / r.n;
    g.min_x      = plane.x_min;
    g.min_y      = plane.y_min;
    if (r.n > 1) {
        const double centre = (r.n - 1) / (2.0 * r.n);
        g.min_x             = plane.x_min - plane.x_step * centre;
        g.min_y             = plane.y_min - plane.y_step * centre;
    }
    g.c_x     = g_plot.P;
    g.c_y     = g_plot.Q;
    g.threads = o.threads;
}

void set_colours(SizedRender& r, const RenderOptions& o) {
    const PcVideoMode& mode = *pc_plot_mode(o.mode);
    const int last          = std::max<int>(g_plot.K, 1);
    r.colour_of.resize(static_cast<size_t>(last) + 1);
    for (int n = 0; n <= last; ++n)
        r.colour_of[n] = static_cast<uint8_t>(plot_colour(n, g_plot.K, o.mode) & mode.colour_mask);
    r.palette              = pictool_palette(o.mode, o.palette, o.background);
    const SrgbTables& srgb = srgb_tables();
    for (size_t i = 0; i < r.palette.size(); ++i) {
        r.light[i][0] = srgb.linear[r.palette[i].r];
        r.light[i][1] = srgb.linear[r.palette[i].g];
        r.light[i][2] = srgb.linear[r.palette[i].b];
    }
}

// The sizes of bands and tiles, and the buffers for them.
void set_buffers(SizedRender& r) {
    // Pictures narrower than a tile take more rows per band, so that their tiles are as large.
    const int least_rows = (TILE_SAMPLE_ROWS + r.n - 1) / r.n;
    r.tile_width         = std::clamp(TILE_SAMPLES / (least_rows * r.n * r.n), 1, r.width);
    r.band_rows = std::min(std::max(TILE_SAMPLES / (r.tile_width * r.n * r.n), least_rows), r.height);
    r.steps.resize(static_cast<size_t>(r.tile_width) * r.n * r.band_rows * r.n);
    const size_t band = static_cast<size_t>(r.width) * r.band_rows;
    for (int b = 0; b < 2; ++b) {
        if (r.rgb)
            r.sums[b].resize(band * 3);
        else
            r.colours[b].resize(band);
    }
    r.row.resize(static_cast<size_t>(r.width) * (r.rgb ? 3 : 1));
}

// Puts the tile just computed, of `count` pixel rows and `tile_width` pixels from pixel column
// `left`, into the pixels of band buffer `b`.
void take_tile(SizedRender& r, int b, int left, int tile_width, int count) {
    const size_t across = static_cast<size_t>(tile_width) * r.n;  // samples per row of the tile
    for (int band_row = 0; band_row < count; ++band_row) {
        const size_t pixel0 = static_cast<size_t>(band_row) * r.width + left;
        if (!r.rgb) {
            const int32_t* steps = r.steps.data() + static_cast<size_t>(band_row) * across;
            for (int c = 0; c < tile_width; ++c) r.colours[b][pixel0 + c] = r.colour_of[steps[c]];
            continue;
        }
        for (int s = 0; s < r.n; ++s) {
            const int32_t* steps = r.steps.data() + (static_cast<size_t>(band_row) * r.n + s) * across;
            for (int c = 0; c < tile_width; ++c) {
                double* sum = &r.sums[b][(pixel0 + c) * 3];
                for (int t = 0; t < r.n; ++t) {
                    const double* light = r.light[r.colour_of[steps[c * r.n + t]]];
                    sum[0] += light[0];
                    sum[1] += light[1];
                    sum[2] += light[2];
                }
            }
        }
    }
}

// The PNG row of pixel row `band_row` (from the band's lowest) of band buffer `b`, into r.row:
// the pixel's colour, or the average light of its n x n samples.
void make_row(SizedRender& r, int b, int band_row) {
    const size_t pixel0 = static_cast<size_t>(band_row) * r.width;
    if (!r.rgb) {
        std::copy_n(r.colours[b].begin() + static_cast<ptrdiff_t>(pixel0), r.width, r.row.begin());
        return;
    }
    const double samples = static_cast<double>(r.n) * r.n;
    const double* sums   = r.sums[b].data() + pixel0 * 3;
    for (size_t i = 0; i < r.row.size(); ++i) r.row[i] = render_size_srgb(sums[i] / samples);
}

const char* grid_failure(EngineGridStatus status) {
    return status == ENGINE_GRID_OUT_OF_MEMORY ? "not enough memory to compute the picture"
                                               : "the fast engine has no kernel for this picture";
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// Computes the band of `count` pixel rows whose top row is the PNG's row `top` into band buffer
// `b`, tile by tile: RENDER_SIZE_DONE, _FAILED or _CANCELLED.
int compute_band(SizedRender& r, int b, int top, int count, const std::atomic<bool>* cancel,
                 std::string* error) {
    if (r.rgb) std::fill(r.sums[b].begin(), r.sums[b].end(), 0.0);
    r.grid.first_row = (r.height - top - count) * r.n;
    r.grid.rows      = count * r.n;
    r.grid.cancel    = cancel;
    for (int left = 0; left < r.width; left += r.tile_width) {
        const int tile_width = std::min(r.tile_width, r.width - left);
        r.grid.first_column  = left * r.n;
        r.grid.columns       = tile_width * r.n;
        const auto status    = engine_compute_grid(r.grid, r.steps.data());
        if (status == ENGINE_GRID_CANCELLED || cancelled(cancel)) return RENDER_SIZE_CANCELLED;
        if (status != ENGINE_GRID_DONE) {
            *error = grid_failure(status);
            return RENDER_SIZE_FAILED;
        }
        take_tile(r, b, left, tile_width, count);
    }
    return RENDER_SIZE_DONE;
}

// The thread that turns finished bands into PNG rows and writes them, while the next band is
// computed: compressing the rows takes about as long as computing them at low limits.
struct BandWriter {
    SizedRender& render;
    PngStream& png;
    Progress& progress;
    std::mutex mutex;
    std::condition_variable changed;
    // Under the mutex: the band handed over (its buffer, -1 when none is waiting or being
    // written), its top row and height; the end of the work; a failed write and why.
    int buffer = -1, top = 0, count = 0;
    bool quit = false, failed = false;
    std::string error;
    std::thread thread;

    BandWriter(SizedRender& r, PngStream& p, Progress& g) : render(r), png(p), progress(g) {}

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return buffer >= 0 || quit; });
            if (buffer < 0) return;
            const int b = buffer, band_top = top, band_count = count;
            lock.unlock();
            std::string why;
            bool ok = true;
            // The band's last pixel row is the PNG's row `band_top`.
            for (int i = 0; i < band_count && ok; ++i) {
                make_row(render, b, band_count - 1 - i);
                ok = pngio_stream_row(&png, render.row.data(), &why) == 0;
            }
            if (ok) progress_show(progress, band_top + band_count, render.height);
            lock.lock();
            if (!ok) {
                failed = true;
                error  = "cannot write " + render.path + ": " + why;
            }
            buffer = -1;
            changed.notify_all();
            if (!ok) return;
        }
    }

    // Waits until the band handed over last is written; false when a write failed.
    bool wait_idle() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return buffer < 0; });
        return !failed;
    }

    void hand_over(int b, int band_top, int band_count) {
        std::lock_guard<std::mutex> lock(mutex);
        buffer = b;
        top    = band_top;
        count  = band_count;
        changed.notify_all();
    }

    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
            changed.notify_all();
        }
        thread.join();
    }
};

// Computes every band, top to bottom, handing each to the writer: RENDER_SIZE_DONE, _FAILED or
// _CANCELLED.
int compute_bands(SizedRender& r, BandWriter& writer, const std::atomic<bool>* cancel, std::string* error) {
    int b = 0;
    for (int top = 0; top < r.height; top += r.band_rows, b ^= 1) {
        const int count  = std::min(r.band_rows, r.height - top);
        const int status = compute_band(r, b, top, count, cancel, error);
        if (status != RENDER_SIZE_DONE) return status;
        if (!writer.wait_idle()) {
            *error = writer.error;
            return RENDER_SIZE_FAILED;
        }
        writer.hand_over(b, top, count);
    }
    if (!writer.wait_idle()) {
        *error = writer.error;
        return RENDER_SIZE_FAILED;
    }
    return RENDER_SIZE_DONE;
}

// Computes and writes every band: RENDER_SIZE_DONE, _FAILED or _CANCELLED.
int render_bands(SizedRender& r, const std::atomic<bool>* cancel, PngStream* png, Progress& progress,
                 std::string* error) {
    BandWriter writer(r, *png, progress);
    try {
        writer.thread = std::thread([&writer] { writer.run(); });
    } catch (const std::exception&) {
        *error = "cannot start the thread that writes the PNG";
        return RENDER_SIZE_FAILED;
    }
    const int status = compute_bands(r, writer, cancel, error);
    // A cancelled or failed render leaves the band under way to be written first.
    writer.finish();
    return status;
}

}  // namespace

std::string render_size_progress_line(int rows_done, int rows, double seconds) {
    const int done    = std::clamp(rows_done, 0, std::max(rows, 0));
    const int percent = rows > 0 ? static_cast<int>(int64_t{done} * 100 / rows) : 100;
    const int filled =
        rows > 0 ? static_cast<int>(int64_t{done} * PROGRESS_BAR_WIDTH / rows) : PROGRESS_BAR_WIDTH;
    const std::string left = done > 0 ? clock_text(seconds * (rows - done) / done) + " left" : "--:-- left";
    char buf[160];
    std::snprintf(buf, sizeof buf, "[%s%s] %3d%%  %d of %d rows  %s", std::string(filled, '#').c_str(),
                  std::string(PROGRESS_BAR_WIDTH - filled, '.').c_str(), percent, done, rows, left.c_str());
    return buf;
}

double render_size_linear(uint8_t srgb) { return srgb_tables().linear[srgb]; }

uint8_t render_size_srgb(double linear) {
    const double* t = srgb_tables().thresholds;
    return static_cast<uint8_t>(std::upper_bound(t, t + 255, linear) - t);
}

int render_size(const RenderOptions& o, const std::atomic<bool>* cancel, std::string* error) {
    app_reset_all(&pc_frontend_headless);
    render_settings(o);

    SizedRender r;
    r.width  = o.width;
    r.height = o.height;
    r.n      = std::max(o.supersample, 1);
    r.rgb    = o.supersample > 0;
    r.path   = o.png;
    set_grid(r, o);
    set_colours(r, o);
    set_buffers(r);

    OutputFile out;
    if (output_open(&out, o.png, error) != 0) return RENDER_SIZE_FAILED;
    PngStream png;
    if (pngio_stream_begin(&png, out.fd, r.width, r.height, r.rgb ? nullptr : &r.palette, error) != 0) {
        *error = "cannot write " + o.png + ": " + *error;
        output_discard(&out);
        return RENDER_SIZE_FAILED;
    }
    Progress progress = progress_start(o.quiet);
    int status        = render_bands(r, cancel, &png, progress, error);
    progress_end(progress);
    pngio_stream_end(&png);
    if (status == RENDER_SIZE_DONE && cancelled(cancel)) status = RENDER_SIZE_CANCELLED;
    if (status != RENDER_SIZE_DONE) {
        output_discard(&out);
        return status;
    }
    return output_finish(&out, error) == 0 ? RENDER_SIZE_DONE : RENDER_SIZE_FAILED;
}
