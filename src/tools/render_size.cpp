// Pictures of any size: the plot's plane, arithmetic and colour rule over a W x H grid, computed
// in bands of rows by the fast engine and written to the PNG row by row. Grid rows count from the
// bottom as the plot's rows do; the PNG's rows from the top.
#include "tools/render_size.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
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

// The picture is computed in bands of whole pixel rows, each band in tiles of about
// tile_samples(n) samples (at least one pixel across) and at least TILE_SAMPLE_ROWS rows of
// samples: small enough that a tile and the engine's scratch for it (a few dozen bytes per
// column of samples on top of the samples) stay a few megabytes whatever the width and the
// supersampling, large enough that handing a tile to the threads (waking them, waiting for the
// last columns) costs little beside computing it. With one sample per pixel the engine puts the
// colours in place itself, a byte a pixel, and larger tiles pay: the fixed costs weigh most there.
constexpr int tile_samples(int n) { return n == 1 ? 1 << 20 : 1 << 18; }
constexpr int TILE_SAMPLE_ROWS = 32;

// At most this many threads compress the bands, and the bands under way hold at most about this
// much memory (at least two bands, of several megabytes at the widest).
constexpr int MOST_COMPRESSORS  = 8;
constexpr size_t BANDS_MEMORY   = size_t{24} << 20;
constexpr size_t RGB_BAND_BYTES = size_t{4} << 20;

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

// Rows of a band turned into PNG rows and deflated by one compressor thread. A band is one
// piece, but the picture's last band is split among all the compressors and the computing
// thread: nothing is computed beside its deflating any more, which one thread alone would draw
// out by a whole band's time.
struct BandPiece {
    PngBand png;
    std::vector<uint8_t> row;  // one PNG row of RGB, this piece's compressor's
};

// One band on its way to the file: computed into its pixels by the computing thread, turned into
// PNG rows and deflated by compressor threads, written in order by the writer thread, then free
// for a later band. Several are under way at once, so that the compressors work side by side.
struct BandSlot {
    enum State { FREE, COMPUTED, DEFLATED };
    State state = FREE;
    int band    = -1;        // which band of the picture, counted from the top
    int top = 0, count = 0;  // its top row (of the PNG) and its rows
    // The band's pixels, row by row from its lowest: colours (indexed), or the light of each
    // pixel's samples summed, red, green and blue (RGB).
    // The colours are not set beforehand, as the engine puts every one of a band's in place:
    // zeroing the bands' few megabytes first made their first use (a few milliseconds) fall on
    // one thread before anything was computed, where the engine's threads now take it side by side.
    std::unique_ptr<uint8_t[]> colours;
    std::vector<double> sums;
    // The band's rows, filtered and deflated, top piece first: made as a band needs them and
    // kept for later bands. Under the pipeline's mutex: the pieces not deflated yet.
    std::vector<std::unique_ptr<BandPiece>> pieces;
    int piece_count = 1;
    int pieces_left = 0;
};

struct SizedRender {
    int width = 0, height = 0;       // pixels of the picture
    int n    = 1;                    // samples across (and down) a pixel
    bool rgb = false;                // a 24-bit RGB PNG of averaged samples, else indexed colour
    EngineGrid grid{};               // the grid of samples; the tile is set per tile
    std::vector<uint8_t> colour_of;  // the colour of a pixel after n steps, n from 0 to max(K, 1)
    std::vector<PngRgb> palette;     // the colours the mode shows
    double light[16][3] = {};        // the linear light of each colour's red, green and blue
    int band_rows       = 1;         // pixel rows per band
    int bands           = 0;         // bands in the picture
    int tile_width      = 1;         // pixels across a tile
    int compressors     = 1;         // threads that turn bands into PNG rows and deflate them
    int threads         = 1;         // the threads asked for: those computing, at most
    std::vector<int32_t> steps;      // a tile's step counts, row by row from its lowest (RGB)
    std::vector<std::unique_ptr<BandSlot>> slots;
    std::string path;  // the PNG, for messages
};

// The plane of the kind with the steps of a plot of width x height, as the plot sets them, and
// the grid of samples over it: for n samples across a pixel, n times the pixels at a step of
// step / n, centred on the pixels' own points (one sample per pixel: the very grid of the plot).
void set_grid(SizedRender& r, const RenderOptions& o) {
    g_plot.H_RES = r.width;
    g_plot.V_RES = r.height;
    poly_setup(o.degree);
    EngineFractal& f = r.grid.fractal;
    plot_engine_fractal(o.frac_mode, &f);
    if (r.n > 1) {
        const double centre = (r.n - 1) / (2.0 * r.n);
        f.min_x             = f.min_x - f.step_x * centre;
        f.min_y             = f.min_y - f.step_y * centre;
        f.step_x            = f.step_x / r.n;
        f.step_y            = f.step_y / r.n;
    }
    r.grid.threads = o.threads;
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

int core_count(void) { return pc_host_cores(); }

// The sizes of bands and tiles, how many compressors there are and how many bands are under way
// at once, and the buffers for them.
void set_buffers(SizedRender& r) {
    // Pictures narrower than a tile take more rows per band, so that their tiles are as large.
    const int least_rows = (TILE_SAMPLE_ROWS + r.n - 1) / r.n;
    const int samples    = tile_samples(r.n);
    r.tile_width         = std::clamp(samples / (least_rows * r.n * r.n), 1, r.width);
    r.band_rows          = std::min(std::max(samples / (r.tile_width * r.n * r.n), least_rows), r.height);
    // The sums of an RGB band take 24 bytes a pixel: the widest pictures take fewer rows a band
    // (each pixel's samples are added in the same order whatever the band, so the colours stay).
    if (r.rgb)
        r.band_rows = std::clamp(static_cast<int>(RGB_BAND_BYTES / (size_t{24} * r.width)), 1, r.band_rows);
    r.bands = (r.height + r.band_rows - 1) / r.band_rows;
    if (r.rgb) r.steps.resize(static_cast<size_t>(r.tile_width) * r.n * r.band_rows * r.n);
    // All the threads asked for (all cores by default) compute, and a fifth as many more (at
    // least one) compress beside them: deflating a band of one sample per pixel takes about an
    // eighth of the time of computing it at the lowest degrees (with more samples per pixel, far
    // less), so the compressors are busy for a part of the time only, and take a core from a
    // computing thread just then (the engine's other threads take more of the tile's columns
    // meanwhile). Compressors of their own cores would leave those cores idle most of the time.
    const int threads = r.grid.threads > 0 ? r.grid.threads : core_count();
    r.compressors     = std::clamp(threads / 5, 1, MOST_COMPRESSORS);
    r.grid.threads    = threads;
    r.threads         = threads;
    // A band under way for each compressor, one being computed and one being written, as far
    // as the memory bound allows (the widest RGB bands take several megabytes each).
    const size_t band       = static_cast<size_t>(r.width) * r.band_rows;
    const size_t slot_bytes = band * (r.rgb ? 3 * sizeof(double) : 1) + 2 * band * (r.rgb ? 3 : 1);
    const int fit           = static_cast<int>(std::max<size_t>(BANDS_MEMORY / slot_bytes, 2));
    const int slots         = std::max(2, std::min({r.compressors + 2, fit, r.bands + 1}));
    r.compressors           = std::clamp(slots - 1, 1, r.compressors);
    for (int i = 0; i < slots; ++i) {
        auto slot = std::make_unique<BandSlot>();
        if (r.rgb) {
            slot->sums.resize(band * 3);
        } else {
            slot->colours.reset(new uint8_t[band]);
        }
        r.slots.push_back(std::move(slot));
    }
}

// Adds the light of the samples of the tile just computed, of `count` pixel rows and
// `tile_width` pixels from pixel column `left`, to the band's sums.
void take_tile(SizedRender& r, BandSlot& slot, int left, int tile_width, int count) {
    const size_t across = static_cast<size_t>(tile_width) * r.n;  // samples per row of the tile
    for (int band_row = 0; band_row < count; ++band_row) {
        const size_t pixel0 = static_cast<size_t>(band_row) * r.width + left;
        for (int s = 0; s < r.n; ++s) {
            const int32_t* steps = r.steps.data() + (static_cast<size_t>(band_row) * r.n + s) * across;
            for (int c = 0; c < tile_width; ++c) {
                double* sum = &slot.sums[(pixel0 + c) * 3];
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

// The PNG row of pixel row `band_row` (from the band's lowest) of the band: the pixels' colours,
// or the average light of each pixel's n x n samples (made in `row`).
const uint8_t* make_row(const SizedRender& r, const BandSlot& slot, std::vector<uint8_t>& row, int band_row) {
    const size_t pixel0 = static_cast<size_t>(band_row) * r.width;
    if (!r.rgb) return slot.colours.get() + pixel0;
    const double samples = static_cast<double>(r.n) * r.n;
    const double* sums   = slot.sums.data() + pixel0 * 3;
    for (size_t i = 0; i < row.size(); ++i) row[i] = render_size_srgb(sums[i] / samples);
    return row.data();
}

const char* grid_failure(EngineGridStatus status) {
    return status == ENGINE_GRID_OUT_OF_MEMORY ? "not enough memory to compute the picture"
                                               : "the fast engine has no kernel for this picture";
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// Computes the band of `slot` (its top row and rows set) into its pixels, tile by tile:
// RENDER_SIZE_DONE, _FAILED or _CANCELLED.
int compute_band(SizedRender& r, BandSlot& slot, const std::atomic<bool>* cancel, std::string* error) {
    if (r.rgb) std::fill(slot.sums.begin(), slot.sums.end(), 0.0);
    r.grid.first_row = (r.height - slot.top - slot.count) * r.n;
    r.grid.rows      = slot.count * r.n;
    r.grid.cancel    = cancel;
    for (int left = 0; left < r.width; left += r.tile_width) {
        const int tile_width = std::min(r.tile_width, r.width - left);
        r.grid.first_column  = left * r.n;
        r.grid.columns       = tile_width * r.n;
        // One sample per pixel: the engine puts the colours in place itself.
        const auto status =
            r.rgb ? engine_compute_grid(r.grid, r.steps.data())
                  : engine_compute_grid_colours(r.grid, r.colour_of.data(), slot.colours.get() + left,
                                                static_cast<size_t>(r.width));
        if (status == ENGINE_GRID_CANCELLED || cancelled(cancel)) return RENDER_SIZE_CANCELLED;
        if (status != ENGINE_GRID_DONE) {
            *error = grid_failure(status);
            return RENDER_SIZE_FAILED;
        }
        if (r.rgb) take_tile(r, slot, left, tile_width, slot.count);
    }
    return RENDER_SIZE_DONE;
}

// The threads behind the computing one: compressors that turn computed bands into deflated PNG
// rows, any band on any compressor, and the writer that writes the deflated bands in order.
struct BandPipeline {
    SizedRender& render;
    PngBands& png;
    Progress& progress;
    std::mutex mutex;
    std::condition_variable changed;
    // Under the mutex: the slots' states, the computed bands not taken yet (oldest first), the
    // next band to write, the end of the work; a failure and why.
    std::deque<std::pair<BandSlot*, int>> computed;  // a band and one of its pieces
    int next_write = 0;
    bool quit = false, failed = false;
    std::string error;
    std::vector<std::thread> threads;

    BandPipeline(SizedRender& r, PngBands& p, Progress& g) : render(r), png(p), progress(g) {}

    void fail_locked(const std::string& why) {
        if (!failed) error = why;
        failed = true;
        changed.notify_all();
    }

    // Takes the oldest piece of a computed band (there is one) and deflates it; the lock is held
    // again on return.
    void compress_piece(std::unique_lock<std::mutex>& lock) {
        BandSlot& slot = *computed.front().first;
        const int p    = computed.front().second;
        computed.pop_front();
        lock.unlock();
        BandPiece& piece = *slot.pieces[static_cast<size_t>(p)];
        pngio_band_clear(&piece.png);
        // The band's last pixel row is the PNG's row `slot.top`; the piece's rows of the band,
        // counted from its top, are from..to-1.
        const int from = p * slot.count / slot.piece_count, to = (p + 1) * slot.count / slot.piece_count;
        for (int i = from; i < to; ++i)
            pngio_band_row(png, &piece.png, make_row(render, slot, piece.row, slot.count - 1 - i));
        std::string why;
        const bool last = slot.top + slot.count == render.height && p == slot.piece_count - 1;
        const bool ok   = pngio_band_deflate(png, &piece.png, last, &why) == 0;
        lock.lock();
        if (!ok) fail_locked("cannot write " + render.path + ": " + why);
        if (--slot.pieces_left == 0) slot.state = BandSlot::DEFLATED;
        changed.notify_all();
    }

    void compress() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !computed.empty() || quit || failed; });
            if (computed.empty() || failed) return;
            compress_piece(lock);
        }
    }

    BandSlot* deflated_band(int band) {
        for (auto& s : render.slots)
            if (s->band == band && s->state == BandSlot::DEFLATED) return s.get();
        return nullptr;
    }

    void write() {
        std::unique_lock<std::mutex> lock(mutex);
        while (next_write < render.bands) {
            BandSlot* slot = nullptr;
            changed.wait(lock,
                         [&] { return (slot = deflated_band(next_write)) != nullptr || quit || failed; });
            if (!slot || failed) return;
            lock.unlock();
            std::string why;
            bool ok = true;
            for (int p = 0; p < slot->piece_count && ok; ++p)
                ok = pngio_bands_write(&png, slot->pieces[static_cast<size_t>(p)]->png, &why) == 0;
            if (ok) progress_show(progress, slot->top + slot->count, render.height);
            // The system is asked to start writing what is written so far to the disk, so that
            // the fsync at the end waits for the last bands only (nothing for a pipe or device).
            if (ok) ::sync_file_range(png.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            lock.lock();
            if (!ok) fail_locked("cannot write " + render.path + ": " + why);
            slot->state = BandSlot::FREE;
            slot->band  = -1;
            ++next_write;
            changed.notify_all();
            if (!ok) return;
        }
    }

    // A slot free for the next band to compute; null when a write or a compression failed.
    BandSlot* free_slot() {
        std::unique_lock<std::mutex> lock(mutex);
        BandSlot* found = nullptr;
        changed.wait(lock, [&] {
            for (auto& s : render.slots)
                if (s->state == BandSlot::FREE && s->band < 0) found = s.get();
            return found != nullptr || failed;
        });
        return failed ? nullptr : found;
    }

    // Hands the band computed into `slot` to the compressors; false when memory ran out.
    bool hand_over(BandSlot& slot) {
        const bool last  = slot.top + slot.count == render.height;
        slot.piece_count = last ? std::min(render.compressors + 1, slot.count) : 1;
        try {
            while (slot.pieces.size() < static_cast<size_t>(slot.piece_count)) {
                slot.pieces.push_back(std::make_unique<BandPiece>());
                if (render.rgb) slot.pieces.back()->row.resize(static_cast<size_t>(render.width) * 3);
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex);
        slot.state       = BandSlot::COMPUTED;
        slot.pieces_left = slot.piece_count;
        for (int p = 0; p < slot.piece_count; ++p) computed.emplace_back(&slot, p);
        changed.notify_all();
        return true;
    }

    // Waits until every band is written, deflating pieces of the last bands meanwhile; false
    // (and *why) when a write failed.
    bool wait_written(std::string* why) {
        std::unique_lock<std::mutex> lock(mutex);
        while (next_write < render.bands && !failed) {
            if (!computed.empty())
                compress_piece(lock);
            else
                changed.wait(lock);
        }
        if (failed) *why = error;
        return !failed;
    }

    // Ends the threads: once the work is done, or at once (a cancel or a failure), the bands
    // under way dropped.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
            computed.clear();
            changed.notify_all();
        }
        for (std::thread& t : threads) t.join();
    }
};

// Below this many nanoseconds of one thread a pixel, deflating an indexed band takes a share of
// the time that counts (about 2 ns a pixel on a core: 4% of the computing and more).
constexpr double CHEAP_PIXEL_NS = 50.0;
constexpr int PROBE_SIDE        = 32;  // the probe's grid: this many pixels across and down

// Where the picture's pixels come cheap (the lowest degrees, few steps), the compressors get
// cores of their own: beside every thread computing, a compressor takes a core from a computing
// thread whenever it deflates, and that thread holds up its whole tile. Where the pixels are
// dear (the higher degrees) deflating is next to nothing and every thread asked for computes.
// What a pixel costs is measured on a coarse grid over the whole picture, on this thread (at
// degree 50 about a millisecond, a fraction of a percent of the render).
void leave_cores_to_compressors(SizedRender& r) {
    if (r.rgb || r.threads <= r.compressors) return;
    EngineGrid probe = r.grid;
    const int across = std::min(PROBE_SIDE, r.width), down = std::min(PROBE_SIDE, r.height);
    probe.fractal.step_x *= static_cast<double>(r.width * r.n) / across;
    probe.fractal.step_y *= static_cast<double>(r.height * r.n) / down;
    probe.first_column = probe.first_row = 0;
    probe.columns                        = across;
    probe.rows                           = down;
    probe.threads                        = 1;
    probe.cancel                         = nullptr;
    std::vector<int32_t> steps(static_cast<size_t>(across) * down);
    const auto began = std::chrono::steady_clock::now();
    if (engine_compute_grid(probe, steps.data()) != ENGINE_GRID_DONE) return;
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - began;
    if (took.count() / static_cast<double>(steps.size()) < CHEAP_PIXEL_NS)
        r.grid.threads = r.threads - r.compressors;
}

// Computes every band, top to bottom, handing each to the compressors: RENDER_SIZE_DONE,
// _FAILED or _CANCELLED.
int compute_bands(SizedRender& r, BandPipeline& pipeline, const std::atomic<bool>* cancel,
                  std::string* error) {
    for (int band = 0; band < r.bands; ++band) {
        BandSlot* slot = pipeline.free_slot();
        if (!slot) break;  // a write failed: wait_written says why
        slot->band       = band;
        slot->top        = band * r.band_rows;
        slot->count      = std::min(r.band_rows, r.height - slot->top);
        const int status = compute_band(r, *slot, cancel, error);
        if (status != RENDER_SIZE_DONE) return status;
        if (!pipeline.hand_over(*slot)) {
            *error = "not enough memory to write the picture";
            return RENDER_SIZE_FAILED;
        }
    }
    return pipeline.wait_written(error) ? RENDER_SIZE_DONE : RENDER_SIZE_FAILED;
}

// Computes, compresses and writes every band: RENDER_SIZE_DONE, _FAILED or _CANCELLED.
int render_bands(SizedRender& r, const std::atomic<bool>* cancel, PngBands* png, Progress& progress,
                 std::string* error) {
    leave_cores_to_compressors(r);
    BandPipeline pipeline(r, *png, progress);
    try {
        pipeline.threads.emplace_back([&pipeline] { pipeline.write(); });
        for (int i = 0; i < r.compressors; ++i)
            pipeline.threads.emplace_back([&pipeline] { pipeline.compress(); });
    } catch (const std::exception&) {
        pipeline.finish();
        *error = "cannot start the threads that write the PNG";
        return RENDER_SIZE_FAILED;
    }
    const int status = compute_bands(r, pipeline, cancel, error);
    pipeline.finish();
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
    PngBands png;
    if (pngio_bands_begin(&png, out.fd, r.width, r.height, r.rgb ? nullptr : &r.palette, error) != 0) {
        *error = "cannot write " + o.png + ": " + *error;
        output_discard(&out);
        return RENDER_SIZE_FAILED;
    }
    Progress progress = progress_start(o.quiet);
    int status        = render_bands(r, cancel, &png, progress, error);
    progress_end(progress);
    if (status == RENDER_SIZE_DONE && cancelled(cancel)) status = RENDER_SIZE_CANCELLED;
    if (status != RENDER_SIZE_DONE) {
        output_discard(&out);
        return status;
    }
    return output_finish(&out, error) == 0 ? RENDER_SIZE_DONE : RENDER_SIZE_FAILED;
}
