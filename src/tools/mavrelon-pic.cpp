// mavrelon-pic: looks at the files the program writes. `info` shows a picture file's header,
// `png` turns a picture into the PNG image the display adapter would show, `print` turns a
// printer job file into the page the dot-matrix printer would put on paper.
// Exit status: 0 done, 1 a file could not be read, understood or written, 2 a wrong command line.
// A signal that ends it removes the PNG it was writing and ends it as before.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/cli.h"
#include "tools/escp_render.h"
#include "tools/output_file.h"
#include "tools/pic_tool.h"
#include "tools/png_io.h"

namespace {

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
    if (pictool_read_file(path.c_str(), PICTOOL_LARGEST_PRINT_JOB + 1, &bytes, &size, &error) != 0)
        return fail(path, error);
    if (size > static_cast<int64_t>(PICTOOL_LARGEST_PRINT_JOB))
        return fail(path, "too large for a print job: " + std::to_string(size) + " bytes");
    // A blank page is no answer for a file that holds no job at all: a picture, an empty file,
    // text. Every job the program prints is made of bit images.
    if (size == 0) return fail(path, "empty file: no print job in it");
    std::string text, why;
    if (pictool_info(bytes.data(), bytes.size(), size, &text, &why) == 0)
        return fail(path, "a picture file, not a print job (mavrelon-pic png makes its image)");
    EscpPaper paper;
    escp_render(bytes.data(), bytes.size(), &paper);
    if (paper.image_lines == 0) return fail(path, "no print job in it: no bit image to print");
    if (paper.truncated)
        std::fprintf(stderr,
                     "mavrelon-pic: %s: the job ends inside a command after %zu of %zu "
                     "bytes; the page shows what arrived\n",
                     path.c_str(), paper.bytes_used, bytes.size());
    const PngIndexed image = pictool_page_image(std::move(paper));
    if (pngio_save(out.c_str(), image, &error) != 0) return fail_output(error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    PicArgs args;
    const int status = cli_pic_args(argc, argv, &args);
    if (status >= 0) return status;
    output_catch_signals();
    switch (args.command) {
        case PIC_COMMAND_INFO:
            return run_info(args.in);
        case PIC_COMMAND_PNG:
            return run_png(args.in, args.out, args.png);
        default:
            return run_print(args.in, args.out);
    }
}
