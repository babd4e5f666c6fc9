// The directory listing of menu choice 4: the .PIC files of the current directory in the layout
// of the DOS DIR command, written to standard output on the text screen, then the key prompt.
// The program lists the directory itself through the file service; no command line is run.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/app.h"
#include "console/console.h"
#include "machine/pc.h"

namespace {

bool is_picture_name(const std::string& name, std::string* base, std::string* ext) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 3) {
        return false;
    }
    std::string e     = name.substr(dot + 1);
    std::string upper = e;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper != "PIC") {
        return false;
    }
    *base = name.substr(0, dot);
    *ext  = e;
    return true;
}

std::string current_directory(void) {
    char path[4096];
    if (getcwd(path, sizeof path) == nullptr) {
        return ".";
    }
    return path;
}

}  // namespace

std::string dir_listing_line(const PcDirEntry& entry) {
    std::string base;
    std::string ext;
    if (!is_picture_name(entry.name, &base, &ext)) {
        return std::string();
    }
    std::time_t t = static_cast<std::time_t>(entry.mtime);
    std::tm tm{};
    localtime_r(&t, &tm);
    int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    char line[256];
    std::snprintf(line, sizeof line, "%-8s %-3s %8lld  %2d-%02d-%02d  %2d:%02d%c\n", base.c_str(),
                  ext.c_str(), static_cast<long long>(entry.size), tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year % 100, hour, tm.tm_min, tm.tm_hour < 12 ? 'a' : 'p');
    return line;
}

void dir_list_pictures(void) {
    std::vector<PcDirEntry> entries;
    if (g_pc.files->list_dir(".", &entries) != 0) {
        entries.clear();
    }
    std::sort(entries.begin(), entries.end(),
              [](const PcDirEntry& a, const PcDirEntry& b) { return a.name < b.name; });

    std::string out = "\n Directory of  " + current_directory() + "\n\n";
    int files       = 0;
    for (const PcDirEntry& e : entries) {
        if (e.is_dir) {
            continue;
        }
        std::string line = dir_listing_line(e);
        if (!line.empty()) {
            out += line;
            ++files;
        }
    }
    if (files == 0) {
        out += "File not found\n";
    } else {
        int64_t free_bytes = g_pc.files->disk_free(".");
        char footer[128];
        std::snprintf(footer, sizeof footer, "%9d File(s) %9lld bytes free\n", files,
                      static_cast<long long>(free_bytes < 0 ? 0 : free_bytes));
        out += footer;
    }
    // Standard output in text mode: every line end reaches the screen as CR LF.
    std::string crlf;
    for (char c : out) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    pc_dos_puts(crlf.c_str());

    pc_dos_puts("Press any key to continue . . . ");
    key_get();
}
