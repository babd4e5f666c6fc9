// mavrelon-render: renders a Julia or Mandelbrot set from the command line into the picture file
// an interactive plot with the same settings saves. Status 0 done, 1 not written, 2 bad options.
#include <cstdio>
#include <string>

#include "tools/render_options.h"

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
    std::string error;
    if (render_picture(options, &error) != 0) {
        std::fprintf(stderr, "mavrelon-render: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
