// The files the companion tools write. A regular file is written as a new file beside it and
// renamed over it only once whole, so that a full disk, a file-size limit or a signal leaves the
// earlier file as it was and no partial one. A target that is no regular file (a device, a pipe,
// a terminal, a symbolic link to one of them, /dev/stdout) is written straight and never
// replaced, and no temporary file is ever made in /dev, /proc or /sys. While a temporary file
// exists, any signal that ends the tool removes it first (output_catch_signals).
// Every function returns 0, or -1 with a one-line reason naming the target in *error.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <string>

struct OutputFile {
    std::string target;       // the file as named
    std::string temp;         // the new file beside it; empty when writing straight
    std::string destination;  // what temp is renamed to: the target, or the file its link names
    int fd            = -1;
    int slot          = -1;     // the signal handler's record of temp
    bool created_here = false;  // written straight to a file this open created
    // The thread of output_sync_name_ahead, until output_finish or output_discard waits for it.
    pthread_t name_sync    = {};
    bool name_sync_started = false;
};

// output_file.cpp
// Opens `target` for writing (see above). A pipe blocks here until it has a reader.
int output_open(OutputFile* out, const std::string& target, std::string* error);
// Writes all `size` bytes, resuming after signals and partial writes.
int output_write(OutputFile* out, const void* data, size_t size, std::string* error);
// Starts making the new file's name durable (its folder's fsync) on a thread of its own, for a
// caller that computes what goes into the file before writing most of it: the fsync of the file
// at the end then has the folder's entry of a new file no more to write. Nothing for a target
// written straight, or when no thread can be started.
void output_sync_name_ahead(OutputFile* out);
// Makes a written temporary file durable and puts it in its place; closes the target.
int output_finish(OutputFile* out, std::string* error);
// Closes the target and takes away what was begun (the temporary file, or a file written
// straight that this open created); a device, pipe or earlier file is left as it is.
void output_discard(OutputFile* out);
// Writes `size` bytes as the whole of `target`.
int output_write_file(const std::string& target, const void* data, size_t size, std::string* error);

// Catches every signal whose default action ends the process and that is not ignored or handled
// already: the temporary files of the outputs still open are removed (and, on a terminal, the
// line standard error was writing is cleared of a progress bar), then the tool dies of the signal
// as it would have without the handler.
void output_catch_signals(void);
