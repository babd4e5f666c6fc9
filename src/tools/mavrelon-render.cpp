// mavrelon-render: renders a Julia or Mandelbrot set from the command line into the picture file
// an interactive plot with the same settings saves, or with --size into a PNG of any size.
// Status 0 done, 1 not written, 2 bad options; a signal that ends the render removes its
// unfinished files and then ends the program as the shell expects.
#include <malloc.h>

#include <cstdio>
#include <string>

#include "tools/output_file.h"
#include "tools/render_options.h"
#include "tools/render_size.h"

namespace {

int render_sized_picture(const RenderOptions& options) {
    std::string error;
    if (render_size(options, nullptr, &error) != RENDER_SIZE_DONE) {
        std::fprintf(stderr, "mavrelon-render: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    RenderOptions options;
    std::string message;
    switch (render_parse(argc, argv, &options, &message)) {
        case RENDER_HELP:
            std::fputs(message.c_str(), stdout);
            return 0;
        case RENDER_USAGE:
            std::fprintf(stderr, "%s\n", message.c_str());
            return 2;
        default:
            break;
    }
    output_catch_signals();
    if (options.width > 0) return render_sized_picture(options);
    // One heap for all threads: the engine's workers allocate a few buffers each, and a heap of
    // their own would cost each new thread several system calls and first touches of its pages
    // (and the end of the program as many unmappings) before its first column. (The sized
    // render's compressors allocate all the time, and keep a heap each.)
    mallopt(M_ARENA_MAX, 1);
    std::string error;
    if (render_picture(options, &error) != 0) {
        std::fprintf(stderr, "mavrelon-render: %s\n", error.c_str());
        return 1;
    }
    // The files are written and durable: nothing is left to do but end. The engine's worker
    // threads and the emulated machine need no orderly teardown, which would join every thread
    // in turn; the system ends them all at once.
    std::fflush(nullptr);
    _exit(0);
}
