// The programs' own pieces: the choice of front end for `mavrelon`, and what the page's program
// adds to the browser front end (the stored name of an upload, the benchmark the page asks for).
// Only this folder starts the application on a front end.
#pragma once

#include <cstdint>
#include <string>

#include "machine/pc.h"

// ---------------------------------------------------------------------------------------------
// choose.cpp: which front end `mavrelon` runs on.
// ---------------------------------------------------------------------------------------------
enum ProgChoice { PROG_CHOOSE_NONE, PROG_CHOOSE_TERMINAL, PROG_CHOOSE_WINDOW };
// MAVRELON_FRONTEND (`forced`, null when unset) decides; else a terminal on standard input and
// output, else the window where a display is set. NONE with the one-line reason in `why`.
ProgChoice prog_choose(const char* forced, bool terminal, bool display, std::string* why);
// The same for this process (its environment and standard streams); null with `why` set.
const PcFrontEnd* prog_choose_frontend(std::string* why);

// ---------------------------------------------------------------------------------------------
// page_upload.cpp: the name of a picture uploaded to the page (page_services.cpp exports it).
// ---------------------------------------------------------------------------------------------
// The stored name an upload of `name` (a picture file of `size` bytes) goes under, or an empty
// text with the reason in *error: the name must be a DOS name of up to eight ASCII letters,
// digits and DOS's punctuation, not a device (CON, NUL, AUX, PRN, COM1-9, LPT1-9), with the
// extension PIC, and the size one the program loads. An existing file whose name differs only
// in case is replaced.
std::string browser_upload_name(const std::string& name, int64_t size, std::string* error);

// ---------------------------------------------------------------------------------------------
// page_bench.cpp: runs the benchmark the page asked for and reports it.
// ---------------------------------------------------------------------------------------------
int browser_bench_run(void);
