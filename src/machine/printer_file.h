// The standard printer device on a host without a printer port: every print job, from its first
// byte to the form feed that ends it, becomes a new file PRINT001.PRN, PRINT002.PRN, ... in one
// directory (the lowest number not yet taken), holding exactly the bytes sent. An existing file
// is never replaced.
#pragma once

// printer_file.cpp
// Sends printer output (g_pc.printer_sink) to job files in `dir`. Returns 0, or -1 when `dir`
// is not a directory that exists. Call it after pc_reset, which clears the hook and ends
// printing to files. Files are written through
// g_pc.files, so faults injected there reach the printer too; names are claimed with an exclusive create
// first.
int printer_jobs_enable(const char* dir);
// Stops sending printer output to files. A job still open (no form feed yet) is written first.
void printer_jobs_disable(void);
// The failure of the last job, such as "Error writing printer file PRINT003.PRN", or null when
// every job since the last call was written in full. Cleared by the call; the text stays valid
// until the next call.
const char* printer_take_error(void);
// Name of the last job file written in full (empty before the first), for messages and tests.
const char* printer_last_file(void);
