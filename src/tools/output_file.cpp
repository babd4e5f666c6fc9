// Output files of the companion tools: a temporary file beside a regular target and a rename, or
// a straight write to anything else, and the signal handler that takes temporary files away.
#include "tools/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/pc.h"

namespace {

// The temporary files in being, for the signal handler: a record is reserved (its name being
// written), then on disk once the file is created. The handler reads only lock-free atomics and
// names written before the record was marked on disk.
constexpr int RECORD_FREE = 0, RECORD_RESERVED = 1, RECORD_ON_DISK = 2;
constexpr int RECORDS = 8;  // far more outputs than a tool has open at once

struct TempRecord {
    std::atomic<int> state{RECORD_FREE};
    char path[PATH_MAX] = {};
};

struct OutputState {
    TempRecord records[RECORDS];
    std::atomic<bool> dying{false};  // a signal is ending the tool
    bool error_terminal = false;     // standard error is a terminal (a progress bar may stand there)
};
OutputState g_output;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The signals whose default action ends the process (SIGKILL and SIGSTOP cannot be caught); the
// real-time signals are added from SIGRTMIN to SIGRTMAX, which are known only at run time.
constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

std::string reason(const std::string& target, int err) {
    return "cannot write " + target + ": " + std::strerror(err);
}

// The descriptor a name stands for: /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N.
// Writing to a copy of it keeps the shell's redirection (its offset, appending) as it is.
int named_descriptor(const std::string& target) {
    if (target == "/dev/stdout") return STDOUT_FILENO;
    if (target == "/dev/stderr") return STDERR_FILENO;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const size_t length = std::strlen(prefix);
        if (target.compare(0, length, prefix) != 0 || target.size() == length) continue;
        const std::string number = target.substr(length);
        if (number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
        return std::atoi(number.c_str());
    }
    return -1;
}

// True for a folder of the system's own file systems, where nothing temporary may be made.
bool system_folder(const std::string& absolute) {
    for (const char* top : {"/dev", "/proc", "/sys"}) {
        const size_t length = std::strlen(top);
        if (absolute.compare(0, length, top) == 0 && (absolute.size() == length || absolute[length] == '/'))
            return true;
    }
    return false;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The real path of `path`, or "" (errno set).
std::string real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return "";
    std::string result = resolved;
    std::free(resolved);
    return result;
}

int open_retrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void release_record(OutputFile* out) {
    if (out->slot >= 0) g_output.records[out->slot].state.store(RECORD_FREE);
    out->slot = -1;
}

// Creates the temporary file beside out->destination, recorded for the signal handler.
int open_temporary(OutputFile* out, const struct stat* earlier, std::string* error) {
    for (int i = 0; i < RECORDS && out->slot < 0; ++i) {
        int expected = RECORD_FREE;
        if (g_output.records[i].state.compare_exchange_strong(expected, RECORD_RESERVED)) out->slot = i;
    }
    if (out->slot < 0) {
        *error = reason(out->target, EMFILE);
        return -1;
    }
    TempRecord& record = g_output.records[out->slot];
    for (unsigned serial = 0;; ++serial) {
        const std::string name = out->destination + ".new" + std::to_string(serial);
        if (name.size() >= sizeof record.path) {
            release_record(out);
            *error = reason(out->target, ENAMETOOLONG);
            return -1;
        }
        std::memcpy(record.path, name.c_str(), name.size() + 1);
        out->fd = open_retrying(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (out->fd >= 0) {
            record.state.store(RECORD_ON_DISK);
            // A signal handled on another thread meanwhile may not have seen the record.
            if (g_output.dying.load()) ::unlink(record.path);
            out->temp = name;
            break;
        }
        if (errno != EEXIST) {
            const int err = errno;
            release_record(out);
            *error = reason(out->target, err);
            return -1;
        }
    }
    // The new file keeps the permissions of the one it replaces.
    if (earlier != nullptr) ::fchmod(out->fd, earlier->st_mode & 07777);
    return 0;
}

}  // namespace

int output_open(OutputFile* out, const std::string& target, std::string* error) {
    *out             = OutputFile{};
    out->target      = target;
    out->destination = target;
    if (target.empty()) {
        *error = reason("\"\"", ENOENT);
        return -1;
    }
    const int named = named_descriptor(target);
    if (named >= 0) {
        out->fd = ::fcntl(named, F_DUPFD_CLOEXEC, 0);
        if (out->fd < 0) {
            *error = reason(target, errno);
            return -1;
        }
        return 0;
    }
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *error = reason(target, EISDIR);
        return -1;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, pipe, socket or terminal: written as it is, never replaced.
        out->fd = open_retrying(target.c_str(), O_WRONLY, 0);
        if (out->fd < 0) {
            *error = reason(target, errno);
            return -1;
        }
        return 0;
    }
    // A link to a regular file: the file is replaced, the link stays.
    struct stat link {};
    if (exists && ::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        const std::string resolved = real_path(target);
        if (!resolved.empty()) out->destination = resolved;
    }
    const std::string folder = real_path(folder_of(out->destination));
    if (folder.empty()) {
        *error = reason(target, errno);
        return -1;
    }
    if (system_folder(folder)) {
        out->fd           = open_retrying(out->destination.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        out->created_here = out->fd >= 0;
        if (out->fd < 0 && errno == EEXIST)
            out->fd = open_retrying(out->destination.c_str(), O_WRONLY | O_TRUNC, 0);
        if (out->fd < 0) {
            *error = reason(target, errno);
            return -1;
        }
        return 0;
    }
    return open_temporary(out, exists ? &st : nullptr, error);
}

int output_write(OutputFile* out, const void* data, size_t size, std::string* error) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(out->fd, at, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            *error = reason(out->target, put < 0 ? errno : EIO);
            return -1;
        }
        at += put;
        size -= static_cast<size_t>(put);
    }
    return 0;
}

namespace {

void* sync_folder(void* path) {
    pc_host_sync_folder_of(static_cast<const char*>(path));
    return nullptr;
}

void wait_for_name_sync(OutputFile* out) {
    if (!out->name_sync_started) return;
    ::pthread_join(out->name_sync, nullptr);
    out->name_sync_started = false;
}

}  // namespace

void output_sync_name_ahead(OutputFile* out) {
    if (out->temp.empty() || out->name_sync_started) return;
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return;
    ::pthread_attr_setstacksize(&attr, size_t{64} << 10);
    // The thread takes no signal: an ending signal is handled where the tool runs. It reads the
    // name, which stays as it is until the thread is waited for.
    sigset_t all, before;
    sigfillset(&all);
    const bool blocked = ::pthread_sigmask(SIG_SETMASK, &all, &before) == 0;
    out->name_sync_started =
        ::pthread_create(&out->name_sync, &attr, sync_folder, const_cast<char*>(out->temp.c_str())) == 0;
    if (blocked) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::pthread_attr_destroy(&attr);
}

int output_finish(OutputFile* out, std::string* error) {
    wait_for_name_sync(out);
    const bool temporary = !out->temp.empty();
    if (temporary && ::fsync(out->fd) != 0) {
        *error = reason(out->target, errno);
        output_discard(out);
        return -1;
    }
    const int closed = ::close(out->fd);
    const int err    = errno;
    out->fd          = -1;
    if (closed != 0) {
        *error = reason(out->target, err);
        output_discard(out);
        return -1;
    }
    if (temporary) {
        if (std::rename(out->temp.c_str(), out->destination.c_str()) != 0) {
            *error = reason(out->target, errno);
            output_discard(out);
            return -1;
        }
        pc_host_sync_folder_of(out->destination.c_str());
        release_record(out);
        out->temp = "";
    }
    return 0;
}

void output_discard(OutputFile* out) {
    wait_for_name_sync(out);
    bool regular = false;
    if (out->fd >= 0) {
        struct stat st {};
        regular = ::fstat(out->fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(out->fd);
    }
    out->fd = -1;
    if (!out->temp.empty()) {
        ::unlink(out->temp.c_str());
        release_record(out);
        out->temp = "";
    } else if (out->created_here && regular) {
        ::unlink(out->destination.c_str());
    }
    out->created_here = false;
}

int output_write_file(const std::string& target, const void* data, size_t size, std::string* error) {
    OutputFile out;
    if (output_open(&out, target, error) != 0) return -1;
    if (output_write(&out, data, size, error) != 0) {
        output_discard(&out);
        return -1;
    }
    return output_finish(&out, error);
}

namespace {

void on_ending_signal(int number) {
    const int saved = errno;
    g_output.dying.store(true);
    for (TempRecord& record : g_output.records) {
        if (record.state.load() == RECORD_ON_DISK) ::unlink(record.path);
    }
    // A progress bar is taken off its line, so that the shell's prompt starts on a clean one.
    if (g_output.error_terminal) {
        static constexpr char CLEAR_LINE[] = "\r\033[K";
        const ssize_t ignored              = ::write(STDERR_FILENO, CLEAR_LINE, sizeof CLEAR_LINE - 1);
        (void)ignored;
    }
    // The default action again; the signal raised here is blocked until the handler returns,
    // and then ends the process as it would have without the handler.
    struct sigaction fallback = {};
    fallback.sa_handler       = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(number, &fallback, nullptr);
    ::raise(number);
    errno = saved;
}

// Puts the handler in place for `number`, but gives an ignored signal, or a handler already
// there (a sanitizer's), back what it had: an ignored signal does not end the tool. One call for
// the common case of the default action, with all signals blocked meanwhile (see below).
void catch_signal(int number, const struct sigaction& action) {
    struct sigaction before = {};
    if (::sigaction(number, &action, &before) != 0) return;
    if ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL)
        ::sigaction(number, &before, nullptr);
}

}  // namespace

void output_catch_signals(void) {
    g_output.error_terminal = ::isatty(STDERR_FILENO) == 1;
    struct sigaction action = {};
    action.sa_handler       = on_ending_signal;
    sigemptyset(&action.sa_mask);
    // Other ending signals wait while one is being handled.
    for (int s : ENDING_SIGNALS) sigaddset(&action.sa_mask, s);
    // A signal that comes while a disposition is briefly the handler's when it should not be
    // waits until it is given back, and then meets the one it should.
    sigset_t all, before;
    sigfillset(&all);
    const bool blocked = ::pthread_sigmask(SIG_SETMASK, &all, &before) == 0;
    for (int s : ENDING_SIGNALS) catch_signal(s, action);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) catch_signal(s, action);
    if (blocked) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
