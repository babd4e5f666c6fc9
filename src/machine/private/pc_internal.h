// What the parts of the emulated PC share among themselves and nobody else uses.
#pragma once

// files.cpp
// Forgets the bytes counted against g_pc.write_budget and closes every handle still open.
void pc_files_reset(void);

// printer_file.cpp
// Forgets the print job files' state: no job open, none written, printing to files off.
void printer_files_reset(void);
