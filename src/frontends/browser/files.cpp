// The file service of the page: the host service on the page's file system, whose folder of
// pictures the page stores in the browser's storage after every change that completes (the
// files that changed), so a saved picture or print job is still there after a reload.
#include <set>

#include "frontends/browser/browser.h"
#include "frontends/browser/private/bridge.h"

namespace {

// Handles opened for writing: closing one completes a change.
std::set<int>& writing() {
    static std::set<int> handles;
    return handles;
}

int browser_stat(const char* path, int64_t* size) { return pc_file_service_host.stat(path, size); }

int browser_open(const char* path, PcOpenMode mode) {
    const int handle = pc_file_service_host.open(path, mode);
    if (handle >= 0 && mode == PC_OPEN_CREATE) writing().insert(handle);
    return handle;
}

int64_t browser_read(int handle, void* buf, int64_t n) { return pc_file_service_host.read(handle, buf, n); }

int64_t browser_write(int handle, const void* buf, int64_t n) {
    return pc_file_service_host.write(handle, buf, n);
}

int browser_seek(int handle, int64_t pos) { return pc_file_service_host.seek(handle, pos); }

int browser_close(int handle) {
    const bool wrote = writing().erase(handle) != 0;
    const int result = pc_file_service_host.close(handle);
    if (wrote) bridge_storage_changed();
    return result;
}

int browser_rename(const char* from, const char* to) {
    const int result = pc_file_service_host.rename(from, to);
    if (result == 0) bridge_storage_changed();
    return result;
}

int browser_remove(const char* path) {
    const int result = pc_file_service_host.remove(path);
    if (result == 0) bridge_storage_changed();
    return result;
}

int browser_list_dir(const char* dir, std::vector<PcDirEntry>* out) {
    return pc_file_service_host.list_dir(dir, out);
}

int64_t browser_disk_free(const char* dir) { return pc_file_service_host.disk_free(dir); }

}  // namespace

const PcFileService pc_file_service_browser = {
    .stat      = browser_stat,
    .open      = browser_open,
    .read      = browser_read,
    .write     = browser_write,
    .seek      = browser_seek,
    .close     = browser_close,
    .rename    = browser_rename,
    .remove    = browser_remove,
    .list_dir  = browser_list_dir,
    .disk_free = browser_disk_free,
};
