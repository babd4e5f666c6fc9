// The browser front end of the emulated PC: the page's key events as PC key codes, the frame
// handed to the page's canvas, the files kept in the browser's storage, and the services the
// page's buttons call (pictures and print jobs as PNG, uploads). Pixels (x, y) from the top
// left of the renderer's frame (640 x 350, or 400 lines for the 200-line modes); text cells (row, col) from
// the top left of the 80 x 25 screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/pc.h"

// ---------------------------------------------------------------------------------------------
// keys.cpp: a page key event (KeyboardEvent.key and .code, modifier bits) as a PC key code.
// ---------------------------------------------------------------------------------------------
constexpr int BROWSER_MOD_SHIFT = 1;
constexpr int BROWSER_MOD_CTRL  = 2;
constexpr int BROWSER_MOD_ALT   = 4;
constexpr int BROWSER_MOD_META  = 8;   // the system key: left to the browser and the desktop
constexpr int BROWSER_MOD_ALTGR = 16;  // AltGraph: the key types its third-level character

// The PC key code (< 256 one byte, else 256 + scan code) of a key pressed with `mods`, or -1
// when the PC keyboard has no such key (a lone modifier, a dead key, a character code page 437
// lacks). `key` is the character or key name the browser reports, `code` the physical key.
int browser_key_code(const char* key, const char* code, int mods);

// ---------------------------------------------------------------------------------------------
// frontend.cpp: the front-end table (pc_frontend_browser, declared in pc.h).
// ---------------------------------------------------------------------------------------------
// One key typed on the page: queued for the program; wakes it when it waits. Safe to call from
// the page's thread while the program runs on another.
void browser_key_push(int key_code);

// ---------------------------------------------------------------------------------------------
// files.cpp: the file service over the browser's persistent storage.
// ---------------------------------------------------------------------------------------------
// The host file service on the page's file system, whose folder of pictures the browser keeps
// across visits: every change that completes (a file closed after writing, a rename, a
// removal) asks the page to store the files that changed in the browser's storage.
extern const PcFileService pc_file_service_browser;
// Where the pictures and print jobs live: the program's current directory.
constexpr const char* BROWSER_STORAGE_DIR = "/pictures";

// ---------------------------------------------------------------------------------------------
// bridge.cpp, frontend.cpp: what the page's program (src/programs) asks of the front end.
// ---------------------------------------------------------------------------------------------
void bridge_exit(int status);  // the program ended with this status
// The benchmark: whether the page asked for it instead of the program, and its results.
bool bridge_bench_requested(void);
void bridge_bench_result(const char* json);
void browser_wait_restart(void);     // after the program ended: until the page asks for a new start
void browser_request_restart(void);  // the page's "start again"
