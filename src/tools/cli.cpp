// The command lines of mavrelon-render and mavrelon-pic, read with CLI11.
#include "tools/cli.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <vector>

#include "machine/video_modes.h"
#include "tools/render_options.h"

namespace {

// The modes the program plots in (4, 6, 13, 14, 16), in the order of the mode table.
std::vector<int> plot_mode_numbers(void) {
    std::vector<int> numbers;
    for (const PcVideoMode& m : PC_VIDEO_MODES) {
        if (pc_is_plot_mode(m)) numbers.push_back(m.number);
    }
    return numbers;
}

// Flattens a parser message so that it prints as a single line: each line break becomes a space,
// then spaces at the end are dropped. "a\nb\n" turns into "a b".
std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

// Fills `args` from the command line and prints nothing itself. `message` receives the help text
// with RENDER_HELP or a one-line reason with RENDER_USAGE, and is left alone on RENDER_PARSED.
int cli_render_args(int argc, const char* const* argv, RenderArgs* args, std::string* message) {
    CLI::App app{
        "Renders a Julia or Mandelbrot set of F(z) = z^d + c into the picture file an "
        "interactive plot with the same settings saves.",
        "mavrelon-render"};
    // CLI11 keeps references to these fields and writes them during parse(), so an option that is
    // not named leaves its field at the value it had on entry.
    RenderArgs& a = *args;
    app.add_option("--kind", a.kind, "julia or mandelbrot")->required();
    app.add_option("--degree", a.degree, "degree d of the polynomial, 2 to 50")->required();
    // Not marked required, unlike --kind or --degree, because --centre with --span can replace the
    // two axis ranges. The parser itself accepts a line with neither form.
    app.add_option("--x", a.x_range,
                   "MIN:MAX of the horizontal axis (X, or P for a Mandelbrot set); required unless --centre "
                   "and --span are given");
    app.add_option("--y", a.y_range, "MIN:MAX of the vertical axis (Y, or Q for a Mandelbrot set); likewise");
    app.add_option("--c", a.c_value, "P:Q, the constant of a Julia set (Julia only)");
    app.add_option("--m", a.m, "escape bound M, 0 to 9999")->required();
    app.add_option("--k", a.k, "iteration limit K, 0 to 9999")->required();
    app.add_option("--mode", a.mode, "graphics mode: 4, 6, 13, 14 or 16")->required();
    app.add_option("--out", a.out, "picture file to write");
    app.add_option("--png", a.png,
                   "PNG file of the picture as the screen shows it, 640 x 480; with --size, of that size "
                   "pixel for pixel");
    app.add_option("--stop-after", a.stop_after, "stop after N columns, as the q key would");
    app.add_option("--engine", a.engine, "reference or fast (default fast)");
    app.add_option("--threads", a.threads, "worker threads of the fast engine (default 0: all cores)");
    app.add_option("--size", a.size,
                   "WxH: a PNG of W x H pixels (2 to 65535 each) of the same plane, colours and rule, "
                   "written with --png (no picture file: --out is for the mode's own size)");
    app.add_option("--centre", a.centre,
                   "X:Y with --size and --span, in place of --x and --y: the centre of the plane (P:Q for a "
                   "Mandelbrot set)");
    app.add_option("--span", a.span,
                   "S with --size and --centre: the width of the plane; its height is S x (H - 1) / (W - 1), "
                   "so that the pixels are square");
    app.add_option("--supersample", a.supersample,
                   "N (1 to 8) with --size: N x N samples per pixel averaged in linear light into a "
                   "24-bit RGB PNG (its colours leave the mode's palette)");
    app.add_option("--palette", a.palette, "CGA palette of the PNG in mode 4 (default 1, as a plot starts)");
    app.add_option("--background", a.background,
                   "CGA background colour of the PNG in mode 4, 0 to 15 (default 0)");
    app.add_flag("--quiet", a.quiet, "no progress bar on standard error");

    // An option the tool does not know is named before any that is missing.
    for (int i = 1; i < argc; ++i) {
        // Only arguments starting with "--" are looked up, cut at the equals sign:
        // "--size=800x600" is checked as "--size". A value that itself starts with "--" is taken
        // for an option name here. Since this runs before parse(), an unknown option wins even
        // over --help on the same line.
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0 || arg == "--") continue;
        std::string name = arg.substr(0, arg.find('='));
        if (name != "--help" && app.get_option_no_throw(name) == nullptr) {
            *message = "mavrelon-render: " + name + ": unknown option";
            return RENDER_USAGE;
        }
    }
    // CallForHelp derives from ParseError in CLI11, so its handler has to stay first; in the other
    // order --help would come back as RENDER_USAGE.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        *message = app.help();
        return RENDER_HELP;
    } catch (const CLI::ParseError& e) {
        *message = "mavrelon-render: " + one_line(e.what());
        return RENDER_USAGE;
    }
    // Records which options were named, under their long names with the dashes. The field values
    // cannot tell this: "--palette 1" stores the same number as the default, but only the typed
    // option enters `given`.
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() != 0) a.given.insert(option->get_name());
    }
    // Parsed means that the options are known, the required ones present and the values
    // convertible. No range check is attached above, so "--degree 99" also ends here.
    return RENDER_PARSED;
}

// Returns -1 when `args` holds a command to run, otherwise the exit status for the process; the
// help or error text has then been printed already.
int cli_pic_args(int argc, char** argv, PicArgs* args) {
    CLI::App app{"Looks at mavrelon's picture files and printer job files.", "mavrelon-pic"};
    app.require_subcommand(1);

    CLI::App* info =
        app.add_subcommand("info",
                           "Show a picture file's plane limits, geometry and mode, and whether its size "
                           "matches the geometry (status 1 when it does not, or the header is short).");
    info->add_option("FILE.PIC", args->in, "picture file")->required();

    // A reference into `args`, so the png options land directly in args->png and keep their
    // defaults when not named.
    PicPngOptions& opts = args->png;
    CLI::App* png =
        app.add_subcommand("png",
                           "Write a picture file as an indexed-colour PNG in the colours the display "
                           "adapter shows for its mode: mode 4 palette 0 background/green/red/brown "
                           "(00AA00, AA0000, AA5500), palette 1 background/cyan/magenta/white (00AAAA, "
                           "AA00AA, AAAAAA), background the 16 standard colours; mode 6 "
                           "black and white; modes 13, 14, 16 the 16 standard colours. Colours a mode "
                           "cannot show are masked to its bits. Scaled (nearest neighbour) to the 640 x 480 "
                           "4:3 screen unless --raw.");
    png->add_option("FILE.PIC", args->in, "picture file")->required();
    png->add_option("OUT.PNG", args->out, "PNG file to write")->required();
    // Range includes both ends and is tested during parse(): "--palette 2" raises a ParseError and
    // ends in status 2.
    png->add_option("--palette", opts.palette, "CGA palette in mode 4 (default 1)")->check(CLI::Range(0, 1));
    png->add_option("--background", opts.background, "CGA background colour in mode 4 (default 0)")
        ->check(CLI::Range(0, 15));
    // The accepted numbers come from the mode table, so this check follows pc_is_plot_mode without
    // a second list to maintain.
    png->add_option("--mode", opts.mode, "graphics mode to show it in (default: the header's)")
        ->check(CLI::IsMember(plot_mode_numbers()));
    CLI::Option* scale =
        png->add_option("--scale", opts.scale, "N times the 640 x 480 screen (1 to 8, default 1)")
            ->check(CLI::Range(1, 8));
    // --raw beside --scale is refused, even with "--scale 1", because the exclusion looks at
    // whether the option was named and not at its value.
    png->add_flag("--raw", opts.raw, "one PNG pixel per picture pixel")->excludes(scale);

    CLI::App* print =
        app.add_subcommand("print",
                           "Render an ESC/P printer job as the page an 8-pin dot-matrix printer puts on "
                           "paper, black dots on white: 80 dots per inch across (640 dots, the 8-inch "
                           "line of a density-4 bit image), 72 dots per inch down (one pin apart), 11-inch "
                           "pages (792 rows each). Bit images (ESC *, K, L, Y, Z), line spacing (ESC A, 3, "
                           "0, 1, 2), ESC J, LF and FF move the paper; other commands are skipped, text is "
                           "not drawn, and a job cut short is drawn as far as it goes.");
    print->add_option("FILE.PRN", args->in, "printer job file")->required();
    print->add_option("OUT.PNG", args->out, "PNG file to write")->required();

    // Name a mistyped command itself rather than report that none was given.
    const std::string first = argc > 1 ? argv[1] : "";
    // Words starting with a dash are left to the parser, which handles --help. A new subcommand
    // must be added to this test as well, or it is rejected here with status 2 before parsing.
    if (!first.empty() && first[0] != '-' && first != "info" && first != "png" && first != "print") {
        std::fprintf(stderr, "mavrelon-pic: unknown command \"%s\" (info, png or print; see --help)\n",
                     argv[1]);
        return 2;
    }
    // The help exceptions are ParseErrors too and must be caught before it. For them app.exit
    // prints the help and gives status 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "mavrelon-pic: %s (see --help)\n", e.what());
        return 2;
    }

    // A subcommand converts to true once it has been parsed. require_subcommand(1) lets exactly
    // one through, so the last branch can only be print; a fourth command would need its own test
    // before it.
    if (*info) {
        args->command = PIC_COMMAND_INFO;
    } else if (*png) {
        args->command = PIC_COMMAND_PNG;
    } else {
        args->command = PIC_COMMAND_PRINT;
    }
    return -1;
}
