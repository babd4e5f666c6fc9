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
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "app/plot.h"
#include "engine/engine.h"
#include "graphics/graphics.h"
#include "platform/pc.h"
#include "platform/video_modes.h"
#include "tools/pic_tool.h"
#include "tools/png_io.h"

namespace {

// Samples computed at a time: a band is as many whole rows of pixels as hold about this many
// (at least one row). Small enough that the band's step counts and the engine's scratch stay a
// few megabytes, large enough that handing a band to the threads costs next to nothing.
constexpr int BAND_SAMPLES = 1 << 18;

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
// The output file: a new file beside the target, renamed over it once complete. A target that
// exists and is no plain file (a device, a pipe) is written straight, and never removed.
// ---------------------------------------------------------------------------------------------
struct Output {
    std::string target, temp;  // temp empty: writing straight to the target
    int fd = -1;
};

std::string system_reason(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

int output_open(Output* out, const std::string& target, std::string* error) {
    out->target = target;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        out->fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (out->fd < 0) {
            *error = system_reason("cannot write", target, errno);
            return -1;
        }
        return 0;
    }
    for (unsigned serial = 0;; ++serial) {
        out->temp = target + ".new" + std::to_string(serial);
        out->fd   = ::open(out->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out->fd >= 0) return 0;
        if (errno != EEXIST) {
            *error    = system_reason("cannot write", target, errno);
            out->temp = "";
            return -1;
        }
    }
}

// Closes the file and takes an unfinished one away.
void output_discard(Output* out) {
    if (out->fd >= 0) ::close(out->fd);
    out->fd = -1;
    if (!out->temp.empty()) ::unlink(out->temp.c_str());
    out->temp = "";
}

// Makes the written file durable and puts it in the target's place.
int output_finish(Output* out, std::string* error) {
    const bool plain = !out->temp.empty();
    if (plain && ::fsync(out->fd) != 0) {
        *error = system_reason("cannot write", out->target, errno);
        output_discard(out);
        return -1;
    }
    const int closed = ::close(out->fd);
    out->fd          = -1;
    if (closed != 0 || (plain && std::rename(out->temp.c_str(), out->target.c_str()) != 0)) {
        *error = system_reason("cannot write", out->target, errno);
        output_discard(out);
        return -1;
    }
    out->temp = "";
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The render.
// ---------------------------------------------------------------------------------------------
struct SizedRender {
    int width = 0, height = 0;       // pixels of the picture
    int n    = 1;                    // samples across (and down) a pixel
    bool rgb = false;                // a 24-bit RGB PNG of averaged samples, else indexed colour
    EngineGrid grid{};               // the grid of samples; its rows are set per band
    std::vector<uint8_t> colour_of;  // the colour of a pixel after n steps, n from 0 to max(K, 1)
    std::vector<PngRgb> palette;     // the colours the mode shows
    double light[16][3] = {};        // the linear light of each colour's red, green and blue
    std::vector<int32_t> steps;      // the band's step counts
    std::vector<uint8_t> row;        // one PNG row
    std::vector<double> sums;        // the light of one row's pixels, summed over their samples
    int band_rows = 1;               // pixel rows per band
    std::string path;                // the PNG, for messages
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
    g.columns     = r.width * r.n;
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

// The PNG row of pixel row `band_row` of the band (from the band's lowest), into r.row: the
// pixel's colour, or the average light of its n x n samples.
void make_row(SizedRender& r, int band_row) {
    const size_t across = static_cast<size_t>(r.width) * r.n;
    if (!r.rgb) {
        const int32_t* steps = r.steps.data() + static_cast<size_t>(band_row) * across;
        for (int c = 0; c < r.width; ++c) r.row[c] = r.colour_of[steps[c]];
        return;
    }
    std::fill(r.sums.begin(), r.sums.end(), 0.0);
    for (int s = 0; s < r.n; ++s) {
        const int32_t* steps = r.steps.data() + (static_cast<size_t>(band_row) * r.n + s) * across;
        for (int c = 0; c < r.width; ++c) {
            double* sum = &r.sums[static_cast<size_t>(c) * 3];
            for (int t = 0; t < r.n; ++t) {
                const double* light = r.light[r.colour_of[steps[c * r.n + t]]];
                sum[0] += light[0];
                sum[1] += light[1];
                sum[2] += light[2];
            }
        }
    }
    const double samples = static_cast<double>(r.n) * r.n;
    for (size_t i = 0; i < r.sums.size(); ++i) r.row[i] = render_size_srgb(r.sums[i] / samples);
}

const char* grid_failure(EngineGridStatus status) {
    return status == ENGINE_GRID_OUT_OF_MEMORY ? "not enough memory to compute the picture"
                                               : "the fast engine has no kernel for this picture";
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// Computes and writes every band, top to bottom: RENDER_SIZE_DONE, _FAILED or _CANCELLED.
int render_bands(SizedRender& r, const std::atomic<bool>* cancel, PngStream* png, Progress& progress,
                 std::string* error) {
    for (int top = 0; top < r.height; top += r.band_rows) {
        const int count   = std::min(r.band_rows, r.height - top);
        r.grid.first_row  = (r.height - top - count) * r.n;
        r.grid.rows       = count * r.n;
        r.grid.cancel     = cancel;
        const auto status = engine_compute_grid(r.grid, r.steps.data());
        if (status == ENGINE_GRID_CANCELLED || cancelled(cancel)) return RENDER_SIZE_CANCELLED;
        if (status != ENGINE_GRID_DONE) {
            *error = grid_failure(status);
            return RENDER_SIZE_FAILED;
        }
        // The band's last pixel row is the PNG's row `top`.
        for (int i = 0; i < count; ++i) {
            make_row(r, count - 1 - i);
            if (pngio_stream_row(png, r.row.data(), error) != 0) {
                *error = "cannot write " + r.path + ": " + *error;
                return RENDER_SIZE_FAILED;
            }
        }
        progress_show(progress, top + count, r.height);
    }
    return RENDER_SIZE_DONE;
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
    const int64_t samples_per_row = int64_t{r.width} * r.n * r.n;
    r.band_rows = static_cast<int>(std::clamp<int64_t>(BAND_SAMPLES / samples_per_row, 1, r.height));
    r.steps.resize(static_cast<size_t>(r.band_rows) * static_cast<size_t>(samples_per_row));
    r.row.resize(static_cast<size_t>(r.width) * (r.rgb ? 3 : 1));
    if (r.rgb) r.sums.resize(static_cast<size_t>(r.width) * 3);

    Output out;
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
