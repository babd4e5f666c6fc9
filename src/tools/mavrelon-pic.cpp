// mavrelon-pic: looks at the files the program writes. `info` shows a picture file's header,
// `png` turns a picture into the PNG image the display adapter would show, `print` turns a
// printer job file into the page the dot-matrix printer would put on paper.
// Exit status: 0 done, 1 a file could not be read, understood or written, 2 a wrong command line.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/escp_render.h"
#include "tools/pic_tool.h"
#include "tools/png_io.h"

namespace {

constexpr size_t kLargestPrintJob = 64u << 20;  // far beyond any page this printer can fill

int fail(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "mavrelon-pic: %s: %s\n", what.c_str(), why.c_str());
    return 1;
}

// The PNG writer's messages name the file themselves.
int fail_output(const std::string& why) {
    std::fprintf(stderr, "mavrelon-pic: %s\n", why.c_str());
    return 1;
}

int run_info(const std::string& path) {
    std::vector<uint8_t> bytes;
    int64_t size = 0;
    std::string error;
    // The header and anything up to the largest picture; a bigger file is named by its size.
    if (pictool_read_file(path.c_str(), PIC_LARGEST_FILE, &bytes, &size, &error) != 0)
        return fail(path, error);
    std::string text;
    int status = pictool_info(bytes.data(), bytes.size(), size, &text, &error);
    std::printf("file: %s\n%s", path.c_str(), text.c_str());
    std::fflush(stdout);
    if (status != 0) return fail(path, error);
    return 0;
}

int run_png(const std::string& path, const std::string& out, const PicPngOptions& opts) {
    std::vector<uint8_t> bytes;
    int64_t size = 0;
    std::string error;
    if (pictool_read_file(path.c_str(), PIC_LARGEST_FILE + 1, &bytes, &size, &error) != 0)
        return fail(path, error);
    if (size != static_cast<int64_t>(bytes.size()) && size > PIC_LARGEST_FILE)
        return fail(path, "wrong size: " + std::to_string(size) + " bytes, larger than any picture (" +
                              std::to_string(PIC_LARGEST_FILE) + " bytes)");
    PngIndexed image;
    if (pictool_image(bytes.data(), bytes.size(), opts, &image, &error) != 0) return fail(path, error);
    if (pngio_save(out.c_str(), image, &error) != 0) return fail_output(error);
    return 0;
}

int run_print(const std::string& path, const std::string& out) {
    std::vector<uint8_t> bytes;
    int64_t size = 0;
    std::string error;
    if (pictool_read_file(path.c_str(), kLargestPrintJob + 1, &bytes, &size, &error) != 0)
        return fail(path, error);
    if (size > static_cast<int64_t>(kLargestPrintJob))
        return fail(path, "too large for a print job: " + std::to_string(size) + " bytes");
    EscpPaper paper;
    escp_render(bytes.data(), bytes.size(), &paper);
    if (paper.truncated)
        std::fprintf(stderr,
                     "mavrelon-pic: %s: the job ends inside a command after %zu of %zu "
                     "bytes; the page shows what arrived\n",
                     path.c_str(), paper.bytes_used, bytes.size());
    PngIndexed image;
    image.width   = paper.width;
    image.height  = paper.height;
    image.palette = {PngRgb{0xFF, 0xFF, 0xFF}, PngRgb{0x00, 0x00, 0x00}};  // paper, dot
    image.pixels  = std::move(paper.dots);
    image.ppm_x   = pngio_ppm(ESCP_DPI_X);
    image.ppm_y   = pngio_ppm(ESCP_DPI_Y);
    if (pngio_save(out.c_str(), image, &error) != 0) return fail_output(error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Looks at mavrelon's picture files and printer job files."};
    app.require_subcommand(1);

    std::string info_file;
    CLI::App* info =
        app.add_subcommand("info",
                           "Show a picture file's plane limits, geometry and mode, and whether its size "
                           "matches the geometry (status 1 when it does not, or the header is short).");
    info->add_option("FILE.PIC", info_file, "picture file")->required();

    std::string png_in, png_out;
    PicPngOptions opts;
    CLI::App* png =
        app.add_subcommand("png",
                           "Write a picture file as an indexed-colour PNG in the colours the display "
                           "adapter shows for its mode: mode 4 palette 0 background/green/red/brown "
                           "(00AA00, AA0000, AA5500), palette 1 background/cyan/magenta/white (00AAAA, "
                           "AA00AA, AAAAAA), background the 16 standard colours; mode 6 "
                           "black and white; modes 13, 14, 16 the 16 standard colours. Colours a mode "
                           "cannot show are masked to its bits. Scaled (nearest neighbour) to the 640 x 480 "
                           "4:3 screen unless --raw.");
    png->add_option("FILE.PIC", png_in, "picture file")->required();
    png->add_option("OUT.PNG", png_out, "PNG file to write")->required();
    png->add_option("--palette", opts.palette, "CGA palette in mode 4 (default 1)")->check(CLI::Range(0, 1));
    png->add_option("--background", opts.background, "CGA background colour in mode 4 (default 0)")
        ->check(CLI::Range(0, 15));
    png->add_option("--mode", opts.mode, "graphics mode to show it in (default: the header's)")
        ->check(CLI::IsMember({4, 6, 13, 14, 16}));
    CLI::Option* scale =
        png->add_option("--scale", opts.scale, "N times the 640 x 480 screen (1 to 8, default 1)")
            ->check(CLI::Range(1, 8));
    png->add_flag("--raw", opts.raw, "one PNG pixel per picture pixel")->excludes(scale);

    std::string prn_in, prn_out;
    CLI::App* print =
        app.add_subcommand("print",
                           "Render an ESC/P printer job as the page an 8-pin dot-matrix printer puts on "
                           "paper, black dots on white: 80 dots per inch across (640 dots, the 8-inch "
                           "line of a density-4 bit image), 72 dots per inch down (one pin apart), 11-inch "
                           "pages (792 rows each). Bit images (ESC *, K, L, Y, Z), line spacing (ESC A, 3, "
                           "0, 1, 2), ESC J, LF and FF move the paper; other commands are skipped, text is "
                           "not drawn, and a job cut short is drawn as far as it goes.");
    print->add_option("FILE.PRN", prn_in, "printer job file")->required();
    print->add_option("OUT.PNG", prn_out, "PNG file to write")->required();

    // Name a mistyped command itself rather than report that none was given.
    const std::string first = argc > 1 ? argv[1] : "";
    if (!first.empty() && first[0] != '-' && first != "info" && first != "png" && first != "print") {
        std::fprintf(stderr, "mavrelon-pic: unknown command \"%s\" (info, png or print; see --help)\n",
                     argv[1]);
        return 2;
    }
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

    if (*info) return run_info(info_file);
    if (*png) return run_png(png_in, png_out, opts);
    return run_print(prn_in, prn_out);
}
