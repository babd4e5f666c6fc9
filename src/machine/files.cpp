// The host file service: the emulated machine's files are the host's, through POSIX calls.
// Writes count against g_pc.write_budget so tests can make a disk fill up at a chosen byte.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/pc.h"
#include "machine/private/pc_internal.h"

namespace {

bool is_open(int handle) { return g_pc.host_open_handles.count(handle) != 0; }

int host_stat(const char* path, int64_t* size) {
    struct stat st;
    if (path == nullptr || ::stat(path, &st) != 0) return -1;
    if (size != nullptr) *size = static_cast<int64_t>(st.st_size);
    return 0;
}

int host_open(const char* path, PcOpenMode mode) {
    if (path == nullptr) return -1;
    int flags = mode == PC_OPEN_CREATE ? (O_RDWR | O_CREAT | O_TRUNC) : O_RDONLY;
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    g_pc.host_open_handles.insert(fd);
    return fd;
}

int64_t host_read(int handle, void* buf, int64_t n) {
    if (!is_open(handle) || n < 0) return -1;
    int64_t done = 0;
    while (done < n) {
        ssize_t got = ::read(handle, static_cast<char*>(buf) + done, static_cast<size_t>(n - done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += got;
    }
    return done;
}

int64_t write_all(int handle, const void* buf, int64_t n) {
    int64_t done = 0;
    while (done < n) {
        ssize_t put = ::write(handle, static_cast<const char*>(buf) + done, static_cast<size_t>(n - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return -1;
        done += put;
    }
    return done;
}

int64_t host_write(int handle, const void* buf, int64_t n) {
    if (!is_open(handle) || n < 0) return -1;
    int64_t allowed = n;
    if (g_pc.write_budget >= 0) {
        // As a disk that fills up: what fits goes out, the write as a whole fails.
        allowed = std::clamp<int64_t>(g_pc.write_budget - g_pc.host_bytes_written, 0, n);
    }
    int64_t put = write_all(handle, buf, allowed);
    if (put < 0) return -1;
    g_pc.host_bytes_written += put;
    return put == n ? n : -1;
}

int host_seek(int handle, int64_t pos) {
    if (!is_open(handle) || pos < 0) return -1;
    return ::lseek(handle, static_cast<off_t>(pos), SEEK_SET) < 0 ? -1 : 0;
}

int host_close(int handle) {
    if (!is_open(handle)) return -1;
    g_pc.host_open_handles.erase(handle);
    // A file written through the service is made durable before it counts as kept: a save
    // renames its file over the old picture only after this, so a crash or power loss cannot
    // leave an empty picture in its place. A failure of either step means the data were lost.
    const bool flushed = (::fcntl(handle, F_GETFL) & O_ACCMODE) == O_RDONLY || ::fsync(handle) == 0;
    const bool closed  = ::close(handle) == 0;
    return flushed && closed ? 0 : -1;
}

int host_rename(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return -1;
    if (std::rename(from, to) != 0) return -1;
    pc_host_sync_folder_of(to);
    return 0;
}

}  // namespace

void pc_host_sync_folder_of(const char* path) {
    const char* slash        = std::strrchr(path, '/');
    const std::string folder = slash == nullptr ? std::string(".")
                               : slash == path  ? std::string("/")
                                                : std::string(path, slash);
    const int fd             = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

namespace {

int host_remove(const char* path) {
    if (path == nullptr) return -1;
    return ::unlink(path) == 0 ? 0 : -1;
}

int host_list_dir(const char* dir, std::vector<PcDirEntry>* out) {
    if (dir == nullptr || out == nullptr) return -1;
    DIR* d = ::opendir(dir);
    if (d == nullptr) return -1;
    out->clear();
    std::string base = dir;
    if (!base.empty() && base.back() != '/') base += '/';
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (::stat((base + name).c_str(), &st) != 0) continue;  // vanished or a broken link
        out->push_back(PcDirEntry{name, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime),
                                  S_ISDIR(st.st_mode)});
    }
    ::closedir(d);
    std::sort(out->begin(), out->end(),
              [](const PcDirEntry& a, const PcDirEntry& b) { return a.name < b.name; });
    return 0;
}

int64_t host_disk_free(const char* dir) {
    struct statvfs vfs;
    if (dir == nullptr || ::statvfs(dir, &vfs) != 0) return -1;
    return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

}  // namespace

const PcFileService pc_file_service_host = {
    .stat      = host_stat,
    .open      = host_open,
    .read      = host_read,
    .write     = host_write,
    .seek      = host_seek,
    .close     = host_close,
    .rename    = host_rename,
    .remove    = host_remove,
    .list_dir  = host_list_dir,
    .disk_free = host_disk_free,
};

void pc_files_reset(void) {
    for (int fd : g_pc.host_open_handles) ::close(fd);
    g_pc.host_open_handles.clear();
    g_pc.host_bytes_written = 0;
}
