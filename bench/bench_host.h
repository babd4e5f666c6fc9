// What the native benchmarks ask of the host: wall time, the machine's load, the folder of the
// running benchmark, and a companion program run as a child with its peak memory.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The machine's load average over the last minute, as the kernel reports it (-1 if unknown):
// other programs running beside a benchmark take cores from its all-core figures.
inline double load_average(void) {
    double one = -1.0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = -1.0;
        std::fclose(f);
    }
    return one;
}

// The folder the running benchmark lives in, where the companion programs are built too.
inline std::string own_directory(void) {
    char path[PATH_MAX] = {};
    const ssize_t n     = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string s(path, static_cast<size_t>(n));
    return s.substr(0, s.find_last_of('/'));
}

// Runs mavrelon-render (beside the benchmark) with `args` as a child: its peak resident memory
// in KiB (-1 when it could not run), its exit status and, if asked, its wall time.
inline long render_child_peak_kib(const std::vector<std::string>& args, int* status,
                                  double* seconds = nullptr) {
    const std::string exe = own_directory() + "/mavrelon-render";
    if (access(exe.c_str(), X_OK) != 0) return -1;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0   = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) return -1;
    int st              = 0;
    struct rusage usage = {};
    if (wait4(pid, &st, 0, &usage) < 0) return -1;
    if (seconds != nullptr) *seconds = seconds_since(t0);
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return usage.ru_maxrss;
}
