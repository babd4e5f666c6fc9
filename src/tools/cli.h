// The command lines of the companion tools, read with CLI11 in this one place (its header is
// large; one translation unit keeps the build quick). Values come back as typed, unchecked:
// each tool checks its own values and names the option that is wrong.
#pragma once

#include <set>
#include <string>

#include "tools/pic_tool.h"

// mavrelon-render's options as given; `given` names each option that appeared.
struct RenderArgs {
    std::string kind, degree, x_range, y_range, c_value, m, k, mode, out, png, stop_after, engine, threads;
    std::string size, supersample, palette, background, centre, span;
    bool quiet = false;
    std::set<std::string> given;
};

// What mavrelon-pic was asked to do.
enum PicCommand { PIC_COMMAND_INFO = 0, PIC_COMMAND_PNG = 1, PIC_COMMAND_PRINT = 2 };

struct PicArgs {
    PicCommand command = PIC_COMMAND_INFO;
    std::string in, out;  // the file to read and, for png and print, the PNG to write
    PicPngOptions png;
};

// cli.cpp
// Reads mavrelon-render's command line into *args: RENDER_PARSED (0), RENDER_HELP (usage in
// *message) or RENDER_USAGE (a one-line reason in *message).
int cli_render_args(int argc, const char* const* argv, RenderArgs* args, std::string* message);
// Reads mavrelon-pic's command line into *args. Returns -1 when it was read, else the exit
// status to end with (0 after help was written, 2 after a one-line reason went to stderr).
int cli_pic_args(int argc, char** argv, PicArgs* args);
