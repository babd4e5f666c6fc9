// The options of mavrelon-render and the render itself: the same term tables, mode set-up,
// computation and picture file as an interactive plot with the same settings.
#include "tools/render_options.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "graphics/graphics.h"
#include "machine/pc.h"
#include "machine/video_modes.h"
#include "tools/cli.h"
#include "tools/output_file.h"
#include "tools/pic_tool.h"
#include "tools/png_io.h"

namespace {

// Fed to the emulated keyboard by stop_after_poll_input to end a plot early.
constexpr int KEY_QUIT = 'q';

// Accepts the text only when strtol consumes all of it and the number lies in low..high. "12x"
// stops at the x and is refused; leading blanks and a sign do pass, so parse_size filters them
// itself. On failure *value keeps what it held, which lets defaults survive.
bool parse_int(const std::string& text, long low, long high, int* value) {
    if (text.empty()) return false;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise make a
    // good number look bad.
    errno     = 0;
    char* end = nullptr;
    long v    = std::strtol(text.c_str(), &end, 10);
    // With no digits at all, as in "-", strtol leaves end at the start of the text, so the *end
    // test catches that case too. The range test runs on the long, before the narrowing to int.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    *value = static_cast<int>(v);
    return true;
}

bool parse_double(const std::string& text, double* value) {
    if (text.empty()) return false;
    errno     = 0;
    char* end = nullptr;
    double v  = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return false;
    // ERANGE also flags an underflow; a subnormal result is still the number typed. Only a
    // magnitude too small for any double (read as zero) or too large (infinite) is refused.
    if (errno == ERANGE && v == 0.0) return false;
    *value = v;
    return true;
}

// "WxH" (or "WXH"), each side from 2 to RENDER_MAX_SIDE: a side of one pixel has no step.
bool parse_size(const std::string& text, int* width, int* height) {
    // Splits at the first x only: "800x600x2" leaves "600x2" as the height, which the digits test
    // then refuses.
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    // Refuses the blanks and signs strtol would let through, as in "800x+600". An empty side
    // passes here and is refused by parse_int.
    const auto digits = [](const std::string& t) {
        return t.find_first_not_of("0123456789") == std::string::npos;
    };
    return digits(w) && digits(h) && parse_int(w, 2, RENDER_MAX_SIDE, width) &&
           parse_int(h, 2, RENDER_MAX_SIDE, height);
}

// "MIN:MAX", both finite numbers.
bool parse_pair(const std::string& text, double* first, double* second) {
    // A second colon needs no check of its own: in "1:2:3" the second part is "2:3", where strtod
    // stops at the colon and parse_double fails.
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    return parse_double(text.substr(0, colon), first) && parse_double(text.substr(colon + 1), second);
}

// The picture file of a render into a regular file, written while the picture is computed: a
// plot draws each column once, from the left, so the columns left of the last one drawn are
// final. At every key check (one a column) the front end's present writes each 64 KiB of the
// file they complete, and the rest goes after the picture; only then is the file made durable
// and put in place (output_finish), as before. Parts of whole large pages cost the page cache
// about half as much as parts of a few columns, and one small buffer spares the first touches
// of a whole image.
struct PicStream {
    static constexpr size_t PART = size_t{64} << 10;
    OutputFile out;
    bool active = false;  // written at the key checks
    std::string error;    // why a write failed; nothing more is written then
    std::vector<uint8_t> part, column;
    int columns    = 0;
    size_t rows    = 0;
    int next       = 0;   // the next column to read
    size_t carried = 0;   // the last bytes of `column`, which the part before had no room for
    int drawn      = -1;  // the rightmost column drawn so far
    size_t sent    = 0;   // bytes written
};
PicStream g_stream;

// Fills the part from the columns before `limit`; true when it is full.
bool fill_part(PicStream& s, int limit) {
    // What a column left over after the part before: the part is empty, so it fits.
    s.part.insert(s.part.end(), s.column.end() - static_cast<std::ptrdiff_t>(s.carried), s.column.end());
    s.carried = 0;
    while (s.next < limit && s.part.size() < PicStream::PART) {
        const size_t room = PicStream::PART - s.part.size();
        const int whole =
            static_cast<int>(std::min<size_t>(static_cast<size_t>(limit - s.next), room / s.rows));
        const size_t from = s.part.size();
        if (whole > 0) {
            s.part.resize(from + static_cast<size_t>(whole) * s.rows);
            pic_file_columns(s.next, whole, s.part.data() + from);
            s.next += whole;
            continue;
        }
        // A column that does not fit whole: its first bytes end the part.
        pic_file_columns(s.next++, 1, s.column.data());
        s.part.insert(s.part.end(), s.column.begin(), s.column.begin() + static_cast<std::ptrdiff_t>(room));
        s.carried = s.rows - room;
    }
    return s.part.size() == PicStream::PART;
}

// Writes the whole parts that the columns before `limit` make; with `last`, the rest too.
void write_parts(PicStream& s, int limit, bool last) {
    while (s.error.empty()) {
        const bool full = fill_part(s, limit);
        if ((!full && !last) || s.part.empty()) return;
        if (output_write(&s.out, s.part.data(), s.part.size(), &s.error) != 0) return;
#if defined(__linux__)
        // The part on its way to the disk while the picture goes on, so that the fsync at the end
        // has less to wait for. Only a start: the fsync still makes the file durable.
        if (!last)
            ::sync_file_range(s.out.fd, static_cast<off_t>(s.sent), static_cast<off_t>(s.part.size()),
                              SYNC_FILE_RANGE_WRITE);
#endif
        s.sent += s.part.size();
        s.part.clear();
        if (!full) return;
    }
}

// Opens the file and starts its first part with the header (which the computation leaves as it
// is: it changes neither the plane's limits nor its size or mode); -1 when the file cannot be
// made.
int stream_open(PicStream& s, const std::string& target, const double limits[4], const int16_t integers[3],
                std::string* error) {
    s         = PicStream{};
    s.rows    = static_cast<size_t>(std::max(gfx_rows(), 0));
    s.columns = s.rows > 0 ? std::max(gfx_columns(), 0) : 0;
    s.column.resize(s.rows);
    s.part.reserve(PicStream::PART);
    pic_header_write({{limits[0], limits[1], limits[2], limits[3]}, integers[0], integers[1], integers[2]},
                     &s.part);
    if (output_open(&s.out, target, error) != 0) return -1;
    // A device or pipe gets nothing of a picture that may yet be abandoned.
    s.active = !s.out.temp.empty();
    // The new file's name goes to the disk while the picture is computed.
    output_sync_name_ahead(&s.out);
    return 0;
}

// The rest of the file after the picture, and the file made durable and put in place.
int stream_finish(PicStream& s, std::string* error) {
    s.active = false;
    write_parts(s, s.columns, true);
    if (!s.error.empty()) {
        *error = s.error;
        output_discard(&s.out);
        return -1;
    }
    return output_finish(&s.out, error);
}

void stream_present(bool full) {
    pc_frontend_headless.present(full);
    PicStream& s = g_stream;
    if (!s.active) return;
    // The marks of a new mode (the whole screen cleared) are no drawing.
    if (!g_pc.mode_changed && g_pc.plane_dirty && g_pc.plane_dirty_x0 <= g_pc.plane_dirty_x1)
        s.drawn = std::max(s.drawn, g_pc.plane_dirty_x1);
    g_pc.mode_changed   = false;
    g_pc.plane_dirty    = false;
    g_pc.plane_dirty_x0 = PC_PLANE_WIDTH;
    g_pc.plane_dirty_x1 = -1;
    write_parts(s, std::clamp(s.drawn, 0, s.columns), false);
}

// Counts the key checks of the computation (one per finished column) and types q at the n-th,
// as a user stopping the plot there would. Everything else is the headless front end's.
struct StopAfter {
    int columns;
    int checks;
};
// Global because the poll_input hook receives nothing but a timeout; render_picture sets it afresh
// before each run.
StopAfter g_stop_after = {0, 0};

// Only polls with a timeout of zero or more are counted; a negative timeout goes straight to the
// headless front end and leaves the count alone.
bool stop_after_poll_input(int timeout_ms) {
    if (timeout_ms < 0) return pc_frontend_headless.poll_input(timeout_ms);
    // Testing for equality feeds the key once: with columns = 3, checks 1 and 2 return false, the
    // third feeds q, and later ones return false again.
    if (++g_stop_after.checks == g_stop_after.columns) {
        pc_key_feed(KEY_QUIT);
        return true;
    }
    return false;
}

const PcFrontEnd render_frontend = {
    .name       = "headless, writing the picture file",
    .start      = pc_frontend_headless.start,
    .present    = stream_present,
    .poll_input = pc_frontend_headless.poll_input,
    .bell       = pc_frontend_headless.bell,
    .pause      = pc_frontend_headless.pause,
    .stop       = pc_frontend_headless.stop,
};

const PcFrontEnd render_stop_after_frontend = {
    .name       = "headless, writing the picture file, stopping after N columns",
    .start      = pc_frontend_headless.start,
    .present    = stream_present,
    .poll_input = stop_after_poll_input,
    .bell       = pc_frontend_headless.bell,
    .pause      = pc_frontend_headless.pause,
    .stop       = pc_frontend_headless.stop,
};

}  // namespace

int render_parse(int argc, const char* const* argv, RenderOptions* options, std::string* message) {
    RenderArgs args;
    const int parsed = cli_render_args(argc, argv, &args, message);
    if (parsed != RENDER_PARSED) return parsed;
    const std::string &kind = args.kind, &degree = args.degree, &x_range = args.x_range,
                      &y_range = args.y_range, &c_value = args.c_value, &m = args.m, &k = args.k,
                      &mode = args.mode, &out = args.out, &png = args.png, &stop_after = args.stop_after,
                      &engine = args.engine, &threads = args.threads;
    auto given = [&args](const char* name) { return args.given.count(name) != 0; };

    RenderOptions o;
    auto bad = [message](const char* option, const char* rule) {
        *message = std::string("mavrelon-render: ") + option + ": " + rule;
        return RENDER_USAGE;
    };
    if (kind == "julia") {
        o.frac_mode = FRAC_JULIA;
    } else if (kind == "mandelbrot") {
        o.frac_mode = FRAC_MANDELBROT;
    } else {
        return bad("--kind", "must be julia or mandelbrot");
    }
    if (!parse_int(degree, 2, 50, &o.degree)) return bad("--degree", "must be an integer from 2 to 50");
    // The plane by its limits, or (with --size) by its centre and width for square pixels.
    const bool centred = given("--centre") || given("--span");
    if (centred && (given("--x") || given("--y")))
        return bad(given("--x") ? "--x" : "--y", "cannot go with --centre and --span, which give the plane");
    if (!centred) {
        if (!given("--x")) return bad("--x", "is required (MIN:MAX), or --centre and --span with --size");
        if (!given("--y")) return bad("--y", "is required (MIN:MAX), or --centre and --span with --size");
        if (!parse_pair(x_range, &o.x_min, &o.x_max)) return bad("--x", "must be MIN:MAX, two numbers");
        if (!parse_pair(y_range, &o.y_min, &o.y_max)) return bad("--y", "must be MIN:MAX, two numbers");
    }
    if (plot_is_julia(o.frac_mode)) {
        if (c_value.empty()) return bad("--c", "is required for a Julia set");
        if (!parse_pair(c_value, &o.p, &o.q)) return bad("--c", "must be P:Q, two numbers");
    } else if (given("--c")) {
        return bad("--c", "is for a Julia set only");
    }
    if (!parse_int(m, 0, 9999, &o.m)) return bad("--m", "must be an integer from 0 to 9999");
    if (!parse_int(k, 0, 9999, &o.k)) return bad("--k", "must be an integer from 0 to 9999");
    if (!parse_int(mode, 0, 99, &o.mode) || pc_plot_mode(o.mode) == nullptr) {
        return bad("--mode", "must be 4, 6, 13, 14 or 16");
    }
    if (given("--size")) {
        if (!parse_size(args.size, &o.width, &o.height))
            return bad("--size", "must be WxH, each side from 2 to 65535 pixels");
        if (given("--out"))
            return bad("--out", "cannot go with --size: a picture file holds only the mode's own size");
        if (!given("--png")) return bad("--size", "needs --png FILE to write the picture to");
        if (given("--stop-after"))
            return bad("--stop-after", "stops a plot of the mode's own size, not with --size");
        if (engine == "reference")
            return bad("--engine", "with --size the picture is computed by the fast engine");
    }
    if (centred) {
        if (!given("--size"))
            return bad(given("--centre") ? "--centre" : "--span",
                       "goes with --size: the pixels of the mode's own picture are not square");
        if (!given("--centre")) return bad("--span", "needs --centre X:Y");
        if (!given("--span")) return bad("--centre", "needs --span S");
        double cx = 0.0, cy = 0.0, span = 0.0;
        if (!parse_pair(args.centre, &cx, &cy)) return bad("--centre", "must be X:Y, two numbers");
        if (!parse_double(args.span, &span) || !(span > 0.0))
            return bad("--span", "must be a number above 0");
        // One step across and up (step = (max - min) / (side - 1), as the plot's), centred.
        const double half_w = span / 2.0, half_h = span / (o.width - 1) * (o.height - 1) / 2.0;
        o.x_min = cx - half_w;
        o.x_max = cx + half_w;
        o.y_min = cy - half_h;
        o.y_max = cy + half_h;
        if (!std::isfinite(o.x_min) || !std::isfinite(o.x_max) || !std::isfinite(o.y_min) ||
            !std::isfinite(o.y_max) || !(o.x_max > o.x_min) || !(o.y_max > o.y_min))
            return bad("--span", "is too large or too small for the numbers of the plane");
    }
    if (given("--supersample")) {
        if (!given("--size")) return bad("--supersample", "needs --size");
        if (!parse_int(args.supersample, 1, RENDER_MAX_SUPERSAMPLE, &o.supersample))
            return bad("--supersample", "must be an integer from 1 to 8");
    }
    if (given("--palette") && !parse_int(args.palette, 0, 1, &o.palette))
        return bad("--palette", "must be 0 or 1");
    if (given("--background") && !parse_int(args.background, 0, 15, &o.background))
        return bad("--background", "must be an integer from 0 to 15");
    o.quiet = args.quiet;
    if (!given("--out") && !given("--png")) {
        return bad("--out", "or --png must name a file to write");
    }
    if (given("--out") && out.empty()) return bad("--out", "must name a file");
    if (given("--png") && png.empty()) return bad("--png", "must name a file");
    o.out = out;
    o.png = png;
    if (given("--stop-after") && !parse_int(stop_after, 1, PC_PLANE_WIDTH, &o.stop_after)) {
        return bad("--stop-after", "must be a number of columns from 1 to 640");
    }
    if (given("--engine")) {
        if (engine == "reference") {
            o.engine = ENGINE_REFERENCE;
        } else if (engine == "fast") {
            o.engine = ENGINE_FAST;
        } else {
            return bad("--engine", "must be reference or fast");
        }
    }
    if (given("--threads") && !parse_int(threads, 0, 1024, &o.threads)) {
        return bad("--threads", "must be an integer from 0 to 1024");
    }
    *options = o;
    return RENDER_PARSED;
}

void render_settings(const RenderOptions& o) {
    g_plot.DEGREE         = static_cast<int16_t>(o.degree);
    const PlotPlane plane = plot_plane(o.frac_mode);
    plane.x_min           = o.x_min;
    plane.x_max           = o.x_max;
    plane.y_min           = o.y_min;
    plane.y_max           = o.y_max;
    if (plot_is_julia(o.frac_mode)) {
        g_plot.P = o.p;
        g_plot.Q = o.q;
    }
    g_plot.M           = static_cast<int16_t>(o.m);
    g_plot.K           = static_cast<int16_t>(o.k);
    g_video.VIDEO_MODE = static_cast<int16_t>(o.mode);
    g_plot.H_RES       = gfx_mode_columns(o.mode);
    g_plot.V_RES       = gfx_mode_rows(o.mode);
    g_plot.BLANK_COL   = 0;
    g_plot.LAST_COL    = static_cast<int16_t>(static_cast<int>(g_plot.H_RES) - 1);
}

int render_picture(const RenderOptions& o, std::string* error) {
    g_stop_after = StopAfter{o.stop_after, 0};
    app_reset_all(o.stop_after > 0 ? &render_stop_after_frontend : &render_frontend);
    g_engine.engine  = o.engine;
    g_engine.threads = o.threads;
    render_settings(o);
    double limits[4];
    int16_t integers[3];
    plot_header(o.frac_mode, limits, integers);
    // The bytes the plot run saves; written through the tools' output (output_file.h), which
    // writes a device or pipe straight instead of renaming a new file over it. Without a PNG the
    // picture file is written while the picture is computed.
    const bool streamed = o.png.empty();
    if (streamed && stream_open(g_stream, o.out, limits, integers, error) != 0) return -1;

    // What the plot run does up to the saved picture. A picture abandoned, or a computation that
    // throws on its way out of the program, leaves no file behind.
    int result = 0;
    try {
        result = plot_compute(o.frac_mode);
    } catch (...) {
        if (streamed) output_discard(&g_stream.out);
        g_stream.active = false;
        throw;
    }
    if (result == 1) {
        if (streamed) output_discard(&g_stream.out);
        g_stream.active = false;
        *error          = "the plot was abandoned";
        return -1;
    }
    if (streamed) return stream_finish(g_stream, error);
    std::vector<uint8_t> file;
    pic_file_image(limits, integers, &file);
    if (!o.out.empty() && output_write_file(o.out, file.data(), file.size(), error) != 0) return -1;
    // The pixel bytes of the picture file, through the converter of mavrelon-pic png.
    PicPngOptions view;
    view.palette    = o.palette;
    view.background = o.background;
    PngIndexed image;
    if (pictool_image_pixels(file.data() + PIC_HEADER_BYTES, file.size() - PIC_HEADER_BYTES, o.mode, view,
                             &image, error) != 0 ||
        pngio_save(o.png.c_str(), image, error) != 0) {
        return -1;
    }
    return 0;
}
