// mavrelon-render: bad command lines are refused with status 2 and the option named; a render
// writes the very file an interactive plot run with the same settings saves.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/plot.h"
#include "graphics/graphics.h"
#include "machine/pc.h"
#include "support/headless.h"
#include "tools/render_options.h"
#include "render_line.h"

namespace fs = std::filesystem;

namespace {

// Checks the picture renderer at three levels: parsing a command line, calling the render
// functions in-process, and running the built program. The parsing tests look only at the returned
// status, the message and the filled RenderOptions. The fixture tests pass those options to
// render_picture and compare the files byte for byte, either with a plot run through the
// interactive code or with a second render. The interactive path works through the globals g_plot,
// g_video and g_engine, so it has to reset and refill them for each picture.
int parse(const std::string& line, RenderOptions* options, std::string* message) {
    return render_parse_line(line, options, message);
}

// J.PIC has to stay the last five characters: the test that runs the program cuts them off and
// puts a path in the temporary directory there.
const std::string GOOD_JULIA =
    "--kind julia --degree 3 --x=-1.5:1.5 --y=-1.2:1.2 --c=-0.4:0.6 --m 100 --k 50 --mode 4 --out J.PIC";
// Has to be valid by itself. Several bad cases append a single option to it, and the refusal must
// come from that option.
const std::string GOOD_MANDELBROT =
    "--kind mandelbrot --degree 2 --x=-2:0.5 --y=-1.25:1.25 --m 100 --k 200 --mode 16 --out M.PIC";

// Each case is a whole command line with one thing wrong: an option missing, unknown, repeated,
// malformed, out of range or not fitting the kind. The message must contain the option's name and
// stay on a single line.
TEST(RenderOptionsTest, BadCommandLinesNameTheOption) {
    struct Case {
        std::string line;
        const char* named;
    };
    // Together with the accepted lines in the next test these pin the limits. Degree 1 and 51 are
    // refused while 2 and 50 pass; --m refuses -1 and 10000 but takes 0; --k takes 9999 but not
    // 99999. Doubling --degree is an error even though both values are valid.
    const Case cases[] = {
        {"--kind julia --degree 3 --x=-1.5:1.5 --y=-1.2:1.2 --m 100 --k 50 --mode 4 --out J.PIC", "--c"},
        {GOOD_MANDELBROT + " --c=0:0", "--c"},
        {GOOD_JULIA + " --colour 3", "--colour"},
        {"--kind spiral --degree 3 --x=-1:1 --y=-1:1 --m 100 --k 50 --mode 4 --out J.PIC", "--kind"},
        {"--degree 3 --x=-1:1 --y=-1:1 --m 100 --k 50 --mode 4 --out J.PIC", "--kind"},
        {"--kind mandelbrot --x=-1:1 --y=-1:1 --m 100 --k 50 --mode 4 --out J.PIC", "--degree"},
        {"--kind mandelbrot --degree 1 --x=-1:1 --y=-1:1 --m 100 --k 50 --mode 4 --out J.PIC", "--degree"},
        {"--kind mandelbrot --degree 51 --x=-1:1 --y=-1:1 --m 100 --k 50 --mode 4 --out J.PIC", "--degree"},
        {"--kind mandelbrot --degree 2.5 --x=-1:1 --y=-1:1 --m 100 --k 50 --mode 4 --out J.PIC", "--degree"},
        {"--kind mandelbrot --degree 2 --x=-1 --y=-1:1 --m 100 --k 50 --mode 4 --out J.PIC", "--x"},
        {"--kind mandelbrot --degree 2 --x=a:1 --y=-1:1 --m 100 --k 50 --mode 4 --out J.PIC", "--x"},
        {"--kind mandelbrot --degree 2 --x=-1e400:1 --y=-1:1 --m 100 --k 50 --mode 4 --out J.PIC", "--x"},
        {"--kind mandelbrot --degree 2 --x=-1:1 --y=-1:nan --m 100 --k 50 --mode 4 --out J.PIC", "--y"},
        {"--kind mandelbrot --degree 2 --x=-1:1 --m 100 --k 50 --mode 4 --out J.PIC", "--y"},
        {"--kind julia --degree 2 --x=-1:1 --y=-1:1 --c=1 --m 100 --k 50 --mode 4 --out J.PIC", "--c"},
        {"--kind mandelbrot --degree 2 --x=-1:1 --y=-1:1 --m 10000 --k 50 --mode 4 --out J.PIC", "--m"},
        {"--kind mandelbrot --degree 2 --x=-1:1 --y=-1:1 --m -1 --k 50 --mode 4 --out J.PIC", "--m"},
        {"--kind mandelbrot --degree 2 --x=-1:1 --y=-1:1 --m 100 --k 99999 --mode 4 --out J.PIC", "--k"},
        {"--kind mandelbrot --degree 2 --x=-1:1 --y=-1:1 --m 100 --mode 4 --out J.PIC", "--k"},
        {"--kind mandelbrot --degree 2 --x=-1:1 --y=-1:1 --m 100 --k 50 --mode 5 --out J.PIC", "--mode"},
        {"--kind mandelbrot --degree 2 --x=-1:1 --y=-1:1 --m 100 --k 50 --out J.PIC", "--mode"},
        {"--kind mandelbrot --degree 2 --x=-1:1 --y=-1:1 --m 100 --k 50 --mode 4", "--out"},
        {GOOD_MANDELBROT + " --stop-after 0", "--stop-after"},
        {GOOD_MANDELBROT + " --stop-after x", "--stop-after"},
        {GOOD_MANDELBROT + " --engine quick", "--engine"},
        {GOOD_MANDELBROT + " --threads -2", "--threads"},
        {GOOD_MANDELBROT + " --degree 3", "--degree"},
    };
    for (const Case& c : cases) {
        // Options and message are new for each case, so text left by an earlier refusal cannot
        // satisfy the search below.
        RenderOptions options;
        std::string message;
        EXPECT_EQ(parse(c.line, &options, &message), RENDER_USAGE) << c.line;
        EXPECT_NE(message.find(c.named), std::string::npos) << c.line << "\n  said: " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << c.line << "\n  said: " << message;
    }
}

TEST(RenderOptionsTest, GoodCommandLinesAreStoredAsGiven) {
    RenderOptions o;
    std::string message;
    ASSERT_EQ(parse(GOOD_JULIA + " --stop-after 7 --engine reference --threads 3", &o, &message),
              RENDER_PARSED)
        << message;
    // The kind becomes a number: 1 for julia here, 2 for mandelbrot further down.
    EXPECT_EQ(o.frac_mode, 1);
    EXPECT_EQ(o.degree, 3);
    // Exact comparison of doubles is intended: the typed text and the literal here must convert to
    // the same nearest double, so a parser that lost precision would show.
    EXPECT_EQ(o.x_min, -1.5);
    EXPECT_EQ(o.x_max, 1.5);
    EXPECT_EQ(o.y_min, -1.2);
    EXPECT_EQ(o.y_max, 1.2);
    EXPECT_EQ(o.p, -0.4);
    EXPECT_EQ(o.q, 0.6);
    EXPECT_EQ(o.m, 100);
    EXPECT_EQ(o.k, 50);
    EXPECT_EQ(o.mode, 4);
    EXPECT_EQ(o.out, "J.PIC");
    EXPECT_EQ(o.stop_after, 7);
    EXPECT_EQ(o.engine, ENGINE_REFERENCE);
    EXPECT_EQ(o.threads, 3);

    // Reversed bounds are kept as given; the defaults are the fast engine on every core.
    ASSERT_EQ(parse("--kind mandelbrot --degree 50 --x=0.5:-2 --y -1.25:1.25 --m 0 --k 9999 "
                    "--mode 16 --out M.PIC",
                    &o, &message),
              RENDER_PARSED)
        << message;
    EXPECT_EQ(o.frac_mode, 2);
    EXPECT_EQ(o.x_min, 0.5);
    EXPECT_EQ(o.x_max, -2.0);
    // The same RenderOptions held 7, the reference engine and 3 threads from the first parse.
    // Finding the defaults here also shows that a parse does not keep values from an earlier one.
    EXPECT_EQ(o.stop_after, 0);
    EXPECT_EQ(o.engine, ENGINE_FAST);
    EXPECT_EQ(o.threads, 0);

    // Subnormal limits are finite numbers: strtod flags their underflow, but the value is kept
    // exactly as typed. A number below the smallest subnormal, read as zero, is not.
    ASSERT_EQ(parse("--kind mandelbrot --degree 2 --x=-5e-320:5e-320 --y=-1:4.9e-324 --m 100 --k 50 "
                    "--mode 4 --out S.PIC",
                    &o, &message),
              RENDER_PARSED)
        << message;
    EXPECT_EQ(o.x_min, -5e-320);
    EXPECT_EQ(o.x_max, 5e-320);
    // 4.9e-324 rounds to the smallest positive double, so this is the last limit above zero that
    // can be stored.
    EXPECT_EQ(o.y_max, 4.9e-324);
    EXPECT_EQ(parse("--kind mandelbrot --degree 2 --x=-1e-400:1 --y=-1:1 --m 100 --k 50 --mode 4 --out S.PIC",
                    &o, &message),
              RENDER_USAGE);
    EXPECT_NE(message.find("--x"), std::string::npos) << message;

    // Help has a status of its own, apart from success and refusal, and its text comes back
    // through the same message string.
    EXPECT_EQ(parse("--help", &o, &message), RENDER_HELP);
    EXPECT_NE(message.find("--stop-after"), std::string::npos);
}

// The headless front end, but a user who presses Enter whenever the program waits for a key: the
// plot computes undisturbed, then the viewing commands end.
int g_enters_left                 = 0;
const PcFrontEnd enter_when_asked = {
    .name    = "headless, Enter when asked",
    .start   = pc_frontend_headless.start,
    .present = pc_frontend_headless.present,
    .poll_input =
        [](int timeout_ms) {
            // Only a call with a negative timeout uses up an Enter. Polls with a zero or positive
            // timeout go to the headless front end, as does every call once the counter is at
            // zero. The counter is a global because a lambda stored as a plain function pointer
            // cannot capture.
            if (timeout_ms >= 0 || g_enters_left == 0) return pc_frontend_headless.poll_input(timeout_ms);
            --g_enters_left;
            pc_key_feed(13);
            return true;
        },
    .bell  = pc_frontend_headless.bell,
    .pause = pc_frontend_headless.pause,
    .stop  = pc_frontend_headless.stop,
};

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_reset_all();
        dir_ = test_temp_dir("mavrelon-render");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    // A file that cannot be opened gives an empty vector, not an error, so callers check the size
    // before they compare contents.
    static std::vector<uint8_t> bytes_of(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // The interactive way: the settings as the set-up dialogs leave them, then the plot run,
    // whose viewing commands end with Enter once the picture is done.
    void interactive_plot(const RenderOptions& o, const std::string& file) {
        // The resets come before the assignments below, so that nothing from the previous picture
        // carries over and the new settings stand.
        test_reset_all();
        pc_reset(&enter_when_asked);
        g_enters_left                         = 1;
        // Set whatever o.engine says: the interactive file is the yardstick for both engines. The
        // stop_after and threads options are not carried over either.
        g_engine.engine                       = ENGINE_REFERENCE;
        // The kind decides which globals take the ranges. A Julia picture varies the point, so
        // they go to X and Y, and P and Q hold the fixed constant. A Mandelbrot picture varies the
        // constant itself, so the same ranges go to P and Q. Each conditional below yields the
        // variable itself, which is why it can be assigned to.
        const bool julia                      = plot_is_julia(o.frac_mode);
        g_plot.DEGREE                         = static_cast<int16_t>(o.degree);
        (julia ? g_plot.X_MIN : g_plot.P_MIN) = o.x_min;
        (julia ? g_plot.X_MAX : g_plot.P_MAX) = o.x_max;
        (julia ? g_plot.Y_MIN : g_plot.Q_MIN) = o.y_min;
        (julia ? g_plot.Y_MAX : g_plot.Q_MAX) = o.y_max;
        if (julia) {
            g_plot.P = o.p;
            g_plot.Q = o.q;
        }
        g_plot.M           = static_cast<int16_t>(o.m);
        g_plot.K           = static_cast<int16_t>(o.k);
        g_video.VIDEO_MODE = static_cast<int16_t>(o.mode);
        g_plot.H_RES       = gfx_mode_columns(o.mode);
        g_plot.V_RES       = gfx_mode_rows(o.mode);
        // Columns count from zero, so a picture 320 columns wide ends at column 319.
        g_plot.LAST_COL    = static_cast<int16_t>(gfx_mode_columns(o.mode) - 1);
        test_run([&] {
            plot_fractal(file.c_str(), o.frac_mode);
            return 0;
        });
    }

    fs::path dir_;
};

TEST_F(RenderTest, WritesTheFileOfAnInteractivePlot) {
    // The lines vary kind, degree and screen mode, and two of them have a reversed range, one in x
    // and one in y, so the direction of drawing is compared as well.
    const std::string lines[] = {
        "--kind julia --degree 3 --x=-1.5:1.5 --y=-1.2:1.2 --c=-0.4:0.6 --m 100 --k 30 --mode 4",
        "--kind mandelbrot --degree 2 --x=0.5:-2 --y=-1.25:1.25 --m 4 --k 20 --mode 6",
        "--kind mandelbrot --degree 5 --x=-1.5:1.5 --y=1.5:-1.5 --m 50 --k 12 --mode 13",
        // The two largest pictures: their files go out in several parts while they are computed,
        // columns split between parts.
        "--kind julia --degree 4 --x=-1.4:1.4 --y=-1.1:1.1 --c=0.3:0.5 --m 100 --k 40 --mode 14",
        "--kind mandelbrot --degree 2 --x=-2:0.5 --y=-1.25:1.25 --m 100 --k 30 --mode 16",
    };
    for (const std::string& line : lines) {
        RenderOptions o;
        std::string message;
        ASSERT_EQ(parse(line + " --engine reference --out " + path("R.PIC"), &o, &message), RENDER_PARSED)
            << message;
        ASSERT_EQ(render_picture(o, &message), 0) << line << ": " << message;
        interactive_plot(o, path("I.PIC"));
        std::vector<uint8_t> rendered    = bytes_of(path("R.PIC"));
        std::vector<uint8_t> interactive = bytes_of(path("I.PIC"));
        // The file is 38 bytes followed by one byte per pixel, for example 38 + 320 * 200 = 64038
        // in mode 13. Asserting the size first keeps two unreadable files, both empty, from
        // passing as equal.
        ASSERT_EQ(rendered.size(), static_cast<size_t>(38 + gfx_mode_columns(o.mode) * gfx_mode_rows(o.mode)))
            << line;
        EXPECT_TRUE(rendered == interactive) << line;
        // The fast engine, the default, gives the same bytes.
        ASSERT_EQ(parse(line + " --threads 2 --out " + path("F.PIC"), &o, &message), RENDER_PARSED)
            << message;
        ASSERT_EQ(render_picture(o, &message), 0) << line << ": " << message;
        EXPECT_TRUE(bytes_of(path("F.PIC")) == interactive) << line << " (fast engine)";
        // A picture with something in it: not all one colour.
        size_t zeros = 0;
        // A pixel of colour zero is stored as the byte 32. The count must lie strictly between
        // none and all, otherwise two blank pictures would match and prove nothing.
        for (size_t i = 38; i < rendered.size(); ++i) zeros += rendered[i] == 32;
        EXPECT_GT(zeros, 0u) << line;
        EXPECT_LT(zeros, rendered.size() - 38) << line;
    }
}

// Renders the same picture twice, whole and stopped after 150 columns, and compares the two files
// on either side of the stopping point.
TEST_F(RenderTest, StopAfterKeepsTheFirstColumnsAndLeavesTheRestAtColourZero) {
    const std::string line =
        "--kind mandelbrot --degree 2 --x=-2:0.5 --y=-1.25:1.25 --m 100 --k 20 --mode 13 --engine reference";
    RenderOptions o;
    std::string message;
    ASSERT_EQ(parse(line + " --out " + path("ALL.PIC"), &o, &message), RENDER_PARSED) << message;
    ASSERT_EQ(render_picture(o, &message), 0) << message;
    ASSERT_EQ(parse(line + " --stop-after 150 --out " + path("PART.PIC"), &o, &message), RENDER_PARSED)
        << message;
    ASSERT_EQ(render_picture(o, &message), 0) << message;
    std::vector<uint8_t> all  = bytes_of(path("ALL.PIC"));
    std::vector<uint8_t> part = bytes_of(path("PART.PIC"));
    // Both sizes must be certain before the comparison below, because std::equal is given no end
    // for the second range and would read past a shorter file.
    ASSERT_EQ(all.size(), 64038u);
    ASSERT_EQ(part.size(), 64038u);
    // Pixels are stored column by column, 200 rows each, so 150 finished columns take 30000 bytes
    // and the untouched part starts at byte 30038.
    const size_t split_at = 38 + 150 * 200;
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + split_at, part.begin()));
    for (size_t i = split_at; i < part.size(); ++i) ASSERT_EQ(part[i], 32) << "byte " << i;
    // The whole picture must have some other colour beyond the split. If it were all 32 there too,
    // the check on the stopped file could not tell stopping from finishing.
    EXPECT_NE(std::count(all.begin() + split_at, all.end(), 32), static_cast<long>(all.size() - split_at));
}

TEST_F(RenderTest, TheProgramRefusesBadOptionsAndWritesPictures) {
    const std::string tool = std::string(MAVRELON_BIN_DIR) + "/mavrelon-render";
    ASSERT_TRUE(fs::exists(tool)) << tool << ": the mavrelon-render target was not built";
    // Runs the tool through the shell with both output streams in out.txt, which each run
    // overwrites. Gives the exit status, or -1 if the command did not exit normally.
    auto run = [&](const std::string& args) {
        std::string command = tool + " " + args + " >" + path("out.txt") + " 2>&1";
        int status          = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("--kind julia --degree 3 --x=-1.5:1.5 --y=-1.2:1.2 --m 100 --k 50 --mode 4 --out " +
                  path("J.PIC")),
              2);
    // Read before the next run replaces out.txt. The option must be named on the very first line.
    std::ifstream said(path("out.txt"));
    std::string first;
    std::getline(said, first);
    EXPECT_NE(first.find("--c"), std::string::npos) << first;
    // A refusal has to come before the output is created, so no file may exist under that name.
    EXPECT_FALSE(fs::exists(path("J.PIC")));
    EXPECT_EQ(run("--help"), 0);
    // Drops the five characters of J.PIC and appends the full path, so the picture lands in the
    // temporary directory and not in the current one.
    EXPECT_EQ(run(GOOD_JULIA.substr(0, GOOD_JULIA.size() - 5) + path("J.PIC")), 0);
    EXPECT_EQ(fs::file_size(path("J.PIC")), 64038u);
}

}  // namespace
