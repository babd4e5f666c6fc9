// A file service over an in-memory file system for the fault-injection tests and the fuzz
// targets: files keep their contents across open and close, and each kind of call can be made
// to fail after a number of successes. Header-only so both builds take it without a library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "machine/pc.h"

// A file service over an in-memory file system, installed into g_pc.files by mem_files_install.
// Faults can be set per call kind; files keep their contents across open/close.
struct MemFiles {
    std::map<std::string, std::vector<uint8_t>> files;
    int64_t fail_open_create = -1;     // further successful CREATE opens before one fails (-1 never)
    int64_t fail_rename      = -1;     // further successful renames before one fails
    int64_t fail_write_at    = -1;     // further successful writes before one fails
    int64_t fail_close       = -1;     // further successful closes before one fails
    bool throw_exit_on_fail  = false;  // a failing write ends the program (PcExit) instead
    // After the next stat of this name, the file loses all but `shrink_to` bytes.
    std::string shrink_name;
    int64_t shrink_to     = 0;
    uint64_t writes       = 0;  // write calls seen
    int64_t bytes_written = 0;  // by every write, against g_pc.write_budget (a full disk)
};

inline MemFiles g_mem_files;

namespace mem_files_detail {

struct OpenFile {
    bool used = false;
    std::string name;
    int64_t pos = 0;
};
inline OpenFile handles[8];

inline bool countdown(int64_t* counter) {
    if (*counter < 0) {
        return false;
    }
    if (*counter == 0) {
        *counter = -1;
        return true;
    }
    --*counter;
    return false;
}

inline int mem_stat(const char* path, int64_t* size) {
    auto it = g_mem_files.files.find(path);
    if (it == g_mem_files.files.end()) {
        return -1;
    }
    *size = static_cast<int64_t>(it->second.size());
    if (g_mem_files.shrink_name == path) {
        it->second.resize(static_cast<size_t>(std::min<int64_t>(g_mem_files.shrink_to, *size)));
        g_mem_files.shrink_name.clear();
    }
    return 0;
}

inline int mem_open(const char* path, PcOpenMode mode) {
    if (mode == PC_OPEN_CREATE) {
        if (countdown(&g_mem_files.fail_open_create)) {
            return -1;
        }
        g_mem_files.files[path].clear();
    } else if (g_mem_files.files.find(path) == g_mem_files.files.end()) {
        return -1;
    }
    for (int h = 0; h < 8; ++h) {
        if (!handles[h].used) {
            handles[h] = OpenFile{true, path, 0};
            return h;
        }
    }
    return -1;
}

inline std::vector<uint8_t>* file_of(int h) {
    if (h < 0 || h >= 8 || !handles[h].used) {
        return nullptr;
    }
    auto it = g_mem_files.files.find(handles[h].name);
    return it == g_mem_files.files.end() ? nullptr : &it->second;
}

inline int64_t mem_read(int h, void* buf, int64_t n) {
    std::vector<uint8_t>* f = file_of(h);
    if (f == nullptr || n < 0) {
        return -1;
    }
    const int64_t size = static_cast<int64_t>(f->size());
    const int64_t take = std::max<int64_t>(0, std::min(n, size - handles[h].pos));
    if (take > 0) {
        std::memcpy(buf, f->data() + handles[h].pos, static_cast<size_t>(take));
    }
    handles[h].pos += take;
    return take;
}

inline int64_t mem_write(int h, const void* buf, int64_t n) {
    std::vector<uint8_t>* f = file_of(h);
    if (f == nullptr || n < 0) {
        return -1;
    }
    g_mem_files.writes++;
    if (countdown(&g_mem_files.fail_write_at)) {
        if (g_mem_files.throw_exit_on_fail) {
            throw PcExit{9};
        }
        return -1;
    }
    int64_t allowed = n;
    if (g_pc.write_budget >= 0) {
        // As a disk that fills up: what fits goes out, the write as a whole fails.
        allowed = std::clamp<int64_t>(g_pc.write_budget - g_mem_files.bytes_written, 0, n);
    }
    g_mem_files.bytes_written += allowed;
    const size_t end = static_cast<size_t>(handles[h].pos + allowed);
    if (f->size() < end) {
        f->resize(end);
    }
    if (allowed > 0) {
        std::memcpy(f->data() + handles[h].pos, buf, static_cast<size_t>(allowed));
    }
    handles[h].pos += allowed;
    return allowed < n ? -1 : allowed;
}

inline int mem_seek(int h, int64_t pos) {
    if (file_of(h) == nullptr || pos < 0) {
        return -1;
    }
    handles[h].pos = pos;
    return 0;
}

inline int mem_close(int h) {
    if (h < 0 || h >= 8 || !handles[h].used) {
        return -1;
    }
    handles[h].used = false;
    return countdown(&g_mem_files.fail_close) ? -1 : 0;
}

inline int mem_rename(const char* from, const char* to) {
    auto it = g_mem_files.files.find(from);
    if (it == g_mem_files.files.end() || countdown(&g_mem_files.fail_rename)) {
        return -1;
    }
    std::vector<uint8_t> moved = std::move(it->second);
    g_mem_files.files.erase(it);
    g_mem_files.files[to] = std::move(moved);
    return 0;
}

inline int mem_remove(const char* path) { return g_mem_files.files.erase(path) == 1 ? 0 : -1; }

inline int mem_list_dir(const char*, std::vector<PcDirEntry>* out) {
    out->clear();
    for (const auto& [name, bytes] : g_mem_files.files) {
        out->push_back(PcDirEntry{name, static_cast<int64_t>(bytes.size()), 0, false});
    }
    return 0;
}

inline int64_t mem_disk_free(const char*) {
    if (g_pc.write_budget >= 0) {
        return std::max<int64_t>(0, g_pc.write_budget - g_mem_files.bytes_written);
    }
    return int64_t{1} << 30;
}

}  // namespace mem_files_detail

inline const PcFileService mem_file_service = {
    .stat      = mem_files_detail::mem_stat,
    .open      = mem_files_detail::mem_open,
    .read      = mem_files_detail::mem_read,
    .write     = mem_files_detail::mem_write,
    .seek      = mem_files_detail::mem_seek,
    .close     = mem_files_detail::mem_close,
    .rename    = mem_files_detail::mem_rename,
    .remove    = mem_files_detail::mem_remove,
    .list_dir  = mem_files_detail::mem_list_dir,
    .disk_free = mem_files_detail::mem_disk_free,
};

inline void mem_files_install(void) {
    g_mem_files = MemFiles{};
    for (mem_files_detail::OpenFile& h : mem_files_detail::handles) {
        h = mem_files_detail::OpenFile{};
    }
    g_pc.files = &mem_file_service;
}
