// Printer job files: the bytes of one print job are gathered and written to the next free
// PRINTnnn.PRN when the form feed that ends it arrives (or earlier in chunks for a very long job).
// The stream is followed command by command, so a byte 12 inside bit-image data or a command's
// parameters does not end the job.
// A name is claimed by creating it exclusively, so a file already there is never replaced.
#include "machine/printer_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/pc.h"
#include "machine/private/pc_internal.h"

namespace {

constexpr uint8_t FORM_FEED = 12;
constexpr uint8_t ESC       = 27;

// Where the stream stands between two bytes: only a form feed read as a command ends a job.
enum class EscpState { COMMAND, ESCAPE, PARAMETERS, DATA };
constexpr int LAST_NUMBER    = 999;         // PRINT999.PRN: names stay eight characters
constexpr size_t CHUNK_BYTES = 256u << 10;  // a job longer than this is written as it goes

struct PrinterFiles {
    bool enabled = false;
    std::string dir;
    std::vector<uint8_t> pending;  // bytes of the open job not yet written
    int handle = -1;               // file of the open job, -1 until its first write
    std::string name;              // its file name (no directory)
    std::string path;
    bool failed = false;  // the open job could not be written: drop it to the end
    std::string error;    // failure not yet taken
    std::string taken;    // text returned by the last printer_take_error
    std::string last_file;
    EscpState state    = EscpState::COMMAND;
    uint8_t command    = 0;  // ESC command whose parameters are being read
    int params_seen    = 0;
    uint8_t params[3]  = {};
    uint32_t data_left = 0;  // bit-image bytes still to come
};
PrinterFiles g_prn = {};

// Parameter bytes after ESC and the command letter, for the commands of bit-image printing.
int escp_parameter_count(uint8_t command) {
    switch (command) {
        case 'A':
            return 1;  // line spacing n/72 inch
        case '*':
            return 3;  // bit image: density, column count low and high
        case 'K':
        case 'L':
        case 'Y':
        case 'Z':
            return 2;  // older bit-image forms
        case '3':
        case 'J':
            return 1;  // line spacing n/216 inch, one-time feed
        default:
            return 0;
    }
}

// Follows the stream by one byte; true when the byte is a form feed that ends the job.
bool ends_job(uint8_t byte) {
    switch (g_prn.state) {
        case EscpState::COMMAND:
            if (byte == ESC) g_prn.state = EscpState::ESCAPE;
            return byte == FORM_FEED;
        case EscpState::ESCAPE:
            g_prn.command     = byte;
            g_prn.params_seen = 0;
            g_prn.state       = escp_parameter_count(byte) > 0 ? EscpState::PARAMETERS : EscpState::COMMAND;
            return false;
        case EscpState::PARAMETERS:
            g_prn.params[g_prn.params_seen++] = byte;
            if (g_prn.params_seen < escp_parameter_count(g_prn.command)) return false;
            g_prn.state = EscpState::COMMAND;
            if (g_prn.command == '*') {
                g_prn.data_left = g_prn.params[1] + 256u * g_prn.params[2];
            } else if (g_prn.command == 'K' || g_prn.command == 'L' || g_prn.command == 'Y' ||
                       g_prn.command == 'Z') {
                g_prn.data_left = g_prn.params[0] + 256u * g_prn.params[1];
            }
            if (g_prn.data_left > 0) g_prn.state = EscpState::DATA;
            return false;
        case EscpState::DATA:
            if (--g_prn.data_left == 0) g_prn.state = EscpState::COMMAND;
            return false;
    }
    return false;
}

// A job file as the user finds it: the folder as an absolute path where it can be made one.
std::string where(const std::string& dir, const std::string& name) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(dir, error).lexically_normal();
    return ((error ? std::filesystem::path(dir) : folder) / name).string();
}

const PcFileService* files(void) { return g_pc.files ? g_pc.files : &pc_file_service_host; }

std::string job_name(int number) {
    char buf[32];  // room for any int, though numbers stop at 999
    std::snprintf(buf, sizeof buf, "PRINT%03d.PRN", number);
    return buf;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Takes the lowest free number. On the host file system the name is created with O_EXCL, so
// even a file that appears meanwhile is safe; another file service (tests) is asked whether
// the name exists.
int claim_name(std::string* error) {
    const bool host = files() == &pc_file_service_host;
    for (int number = 1; number <= LAST_NUMBER; ++number) {
        std::string name = job_name(number);
        std::string path = join(g_prn.dir, name);
        if (host) {
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                *error = "Error writing printer file " + name;
                return -1;
            }
            ::close(fd);
        } else {
            int64_t size = 0;
            if (files()->stat(path.c_str(), &size) == 0) continue;
        }
        g_prn.name = name;
        g_prn.path = path;
        return 0;
    }
    *error = "No free printer file name: PRINT001.PRN to PRINT999.PRN all exist";
    return -1;
}

// Gives up on the open job: no incomplete file is left to pass for a whole print.
void fail_job(const std::string& message) {
    if (g_prn.handle >= 0) files()->close(g_prn.handle);
    g_prn.handle = -1;
    if (!g_prn.path.empty()) files()->remove(g_prn.path.c_str());
    g_prn.error = message.empty() ? "Error writing printer file " + g_prn.name : message;
    g_prn.pending.clear();
    g_prn.failed = true;
}

// Writes what is pending to the job's file, creating it on the first write.
int flush_job(void) {
    if (g_prn.handle < 0) {
        g_prn.name.clear();
        g_prn.path.clear();
        std::string error;
        if (claim_name(&error) != 0) {
            fail_job(error);
            return -1;
        }
        g_prn.handle = files()->open(g_prn.path.c_str(), PC_OPEN_CREATE);
        if (g_prn.handle < 0) {
            fail_job({});
            return -1;
        }
    }
    const int64_t size = static_cast<int64_t>(g_prn.pending.size());
    if (size > 0 && files()->write(g_prn.handle, g_prn.pending.data(), size) != size) {
        fail_job({});
        return -1;
    }
    g_prn.pending.clear();
    return 0;
}

// The job is complete: write its rest, close the file and start afresh.
void end_job(void) {
    if (!g_prn.failed && flush_job() == 0) {
        int status   = files()->close(g_prn.handle);
        g_prn.handle = -1;
        if (status != 0) {
            fail_job({});
        } else {
            g_prn.last_file = g_prn.name;
            // The printer was heard on the PC: here the front end says where the job went.
            if (g_pc.notice_sink != nullptr) g_pc.notice_sink("printed to " + where(g_prn.dir, g_prn.name));
        }
    }
    g_prn.pending.clear();
    g_prn.handle = -1;
    g_prn.name.clear();
    g_prn.path.clear();
    g_prn.failed = false;
}

void printer_byte(uint8_t byte) {
    const bool last = ends_job(byte);
    if (!g_prn.failed) {
        g_prn.pending.push_back(byte);
        if (!last && g_prn.pending.size() >= CHUNK_BYTES) flush_job();
    }
    if (last) end_job();
}

}  // namespace

int printer_jobs_enable(const char* dir) {
    if (g_prn.enabled) printer_jobs_disable();
    struct stat st {};
    if (!dir || ::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    g_prn.enabled = true;
    g_prn.dir     = dir;
    g_prn.pending.clear();
    g_prn.handle = -1;
    g_prn.failed = false;
    g_prn.error.clear();
    g_prn.state       = EscpState::COMMAND;
    g_prn.data_left   = 0;
    g_pc.printer_sink = printer_byte;
    return 0;
}

void printer_jobs_disable(void) {
    if (!g_prn.enabled) return;
    if (!g_prn.pending.empty() || g_prn.handle >= 0 || g_prn.failed) end_job();
    if (g_pc.printer_sink == printer_byte) g_pc.printer_sink = nullptr;
    g_prn.enabled = false;
}

const char* printer_take_error(void) {
    if (g_prn.error.empty()) return nullptr;
    g_prn.taken = g_prn.error;
    g_prn.error.clear();
    return g_prn.taken.c_str();
}

const char* printer_last_file(void) { return g_prn.last_file.c_str(); }

void printer_files_reset(void) { g_prn = PrinterFiles{}; }
