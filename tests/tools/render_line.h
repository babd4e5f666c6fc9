// Reads a mavrelon-render command line written as one string ("--kind julia --degree 3 ..."),
// as the shell would split it at blanks, through the tool's own parser.
#pragma once

#include <string>
#include <vector>

#include "tools/render_options.h"

inline int render_parse_line(const std::string& line, RenderOptions* options, std::string* message) {
    std::vector<std::string> words{"mavrelon-render"};
    for (size_t at = 0; at < line.size();) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    return render_parse(static_cast<int>(argv.size()), argv.data(), options, message);
}
