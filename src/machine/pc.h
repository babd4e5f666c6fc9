// The emulated PC: the DOS and BIOS services the program relies on, over one machine whose
// whole state lives in `g_pc` so that tests can inspect it and front ends can show it.
// Coordinates: text cells (row, col) from (0, 0) top left; pixels (x, y) from (0, 0) top left.
// Everything above this folder calls only these functions; none of it knows which front end runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "machine/video_modes.h"  // the graphics modes, PC_PLANE_WIDTH and PC_PLANE_HEIGHT

// ---------------------------------------------------------------------------------------------
// Geometry and constants of the emulated hardware.
// ---------------------------------------------------------------------------------------------
constexpr int PC_TEXT_ROWS  = 25;
constexpr int PC_TEXT_COLS  = 80;
constexpr int PC_TEXT_BYTES = PC_TEXT_ROWS * PC_TEXT_COLS * 2;  // char byte, attribute byte

constexpr uint16_t PC_SEGMENT_COLOUR     = 0xB800;  // colour text video memory
constexpr uint16_t PC_SEGMENT_MONO       = 0xB000;  // monochrome text video memory
constexpr uint16_t PC_PORT_COLOUR_STATUS = 0x3DA;
constexpr uint16_t PC_PORT_MONO_STATUS   = 0x3BA;

constexpr int PC_TEXT_MODE = 3;  // 80 x 25 colour text, the mode the machine starts in

// Equipment-list word, bits 4-5: initial video mode of the adapter.
constexpr uint16_t PC_EQUIP_VIDEO_NONE     = 0x00;  // adapter with its own BIOS (EGA)
constexpr uint16_t PC_EQUIP_VIDEO_COLOUR40 = 0x10;  // 40-column colour
constexpr uint16_t PC_EQUIP_VIDEO_COLOUR80 = 0x20;  // 80-column colour (the default)
constexpr uint16_t PC_EQUIP_VIDEO_MONO     = 0x30;  // monochrome

// Default size of the DOS memory pool, in 16-byte paragraphs (about 560 KiB free).
constexpr uint32_t PC_DEFAULT_PARAGRAPHS = 0x8C00;

// ---------------------------------------------------------------------------------------------
// The front-end interface: one table of functions between the machine and what shows it.
// ---------------------------------------------------------------------------------------------
struct PcFrontEnd {
    const char* name;
    // Start showing the machine; 0 on success, else the exit status to end with.
    int (*start)(void);
    // Show what changed since the last call (see the dirty marks in PcState). `force` asks for a
    // frame now even if the front end's rate limit would skip it (the program is about to wait).
    void (*present)(bool force);
    // Move host input into the keyboard queue (pc_key_feed). Waits up to timeout_ms for input
    // (0: do not wait, -1: until some arrives). Returns false when no input will ever come.
    bool (*poll_input)(int timeout_ms);
    // Ring the bell.
    void (*bell)(void);
    // Let `microseconds` of real time pass while still taking input into the keyboard queue.
    void (*pause)(uint32_t microseconds);
    // Give the host back (restore a terminal); then write `last_words` where the user sees them.
    void (*stop)(const std::string& last_words);
};

// How long a front end's notice (PcState::notice_sink) stays.
constexpr int PC_NOTICE_MS = 4000;

// The front ends built into the program, one name each.
extern const PcFrontEnd pc_frontend_headless;  // tests and the batch tools: records, never waits
extern const PcFrontEnd pc_frontend_terminal;  // the real terminal (src/frontends/terminal)
extern const PcFrontEnd pc_frontend_browser;   // a web page's canvas (src/frontends/browser)
extern const PcFrontEnd pc_frontend_window;    // a desktop window (src/frontends/window)

// ---------------------------------------------------------------------------------------------
// File services: one table, so tests can inject faults. Handles are small integers, -1 on error.
// ---------------------------------------------------------------------------------------------
enum PcOpenMode { PC_OPEN_READ = 0, PC_OPEN_CREATE = 1 };

struct PcDirEntry {
    std::string name;  // as stored on disk
    int64_t size;      // bytes
    int64_t mtime;     // seconds since the epoch, local time is applied by the caller
    bool is_dir;
};

struct PcFileService {
    int (*stat)(const char* path, int64_t* size);                    // 0 when it exists (size set), else -1
    int (*open)(const char* path, PcOpenMode mode);                  // CREATE truncates or creates
    int64_t (*read)(int handle, void* buf, int64_t n);               // bytes read, -1 on error
    int64_t (*write)(int handle, const void* buf, int64_t n);        // bytes written, -1 on error
    int (*seek)(int handle, int64_t pos);                            // 0 or -1
    int (*close)(int handle);                                        // 0, or -1 when data could not be kept
    int (*rename)(const char* from, const char* to);                 // replaces `to`; 0 or -1
    int (*remove)(const char* path);                                 // 0 or -1
    int (*list_dir)(const char* dir, std::vector<PcDirEntry>* out);  // 0 or -1
    int64_t (*disk_free)(const char* dir);                           // bytes free, -1 when unknown
};

extern const PcFileService pc_file_service_host;  // the real file system
// Makes the folder entry of `path` durable (the folder's fsync), after a rename put a new file in
// place of an old one: without it a crash could bring the old file back. Best effort: a folder
// that cannot be opened or synced (some file systems refuse) changes nothing that was written.
void pc_host_sync_folder_of(const char* path);

// ---------------------------------------------------------------------------------------------
// The machine's whole state. Tests read it; front ends read it and clear the dirty marks.
// ---------------------------------------------------------------------------------------------
struct PcState {
    const PcFrontEnd* frontend;

    // BIOS equipment list (interrupt 11h) and the BIOS data byte at 0040:0087.
    uint16_t equipment;
    uint8_t bios_0087;

    // Video.
    uint8_t video_mode;                              // BIOS mode number in force
    uint8_t text[PC_TEXT_BYTES];                     // text video memory, hardware layout
    uint8_t plane[PC_PLANE_HEIGHT][PC_PLANE_WIDTH];  // graphics pixels, masked to the mode's bits
    uint8_t cga_palette;                             // 0 or 1 (function 0Bh, BH = 1)
    uint8_t cga_background;                          // 0 to 15 (function 0Bh, BH = 0)
    uint8_t cursor_row, cursor_col;                  // BIOS cursor, page 0; row 25 / col 81 hides it
    uint8_t cursor_start, cursor_end;                // cursor scan lines: 6-7 underline, 0-12 block
    uint8_t status_toggle;                           // display status port bit 0, toggled on every read
    // The plane's rows from this one down are all 0: a clear writes only the rows above it, so
    // that the memory of rows never drawn is never touched (at program start, none is).
    int plane_rows_set;

    // Text cells written while a graphics mode is in force show over the picture.
    bool overlay[PC_TEXT_ROWS * PC_TEXT_COLS];

    // Dirty marks for front ends (set by every change, cleared by the front end).
    bool text_dirty[PC_TEXT_ROWS * PC_TEXT_COLS];
    bool text_any_dirty;
    bool plane_dirty;                    // any pixel, palette or background change
    int plane_dirty_x0, plane_dirty_x1;  // column range changed, inclusive (x0 > x1: none)
    bool mode_changed;
    bool cursor_dirty;
    uint64_t change_count;  // grows with every visible change

    // Counters for tests: cells moved through text video memory by screen access.
    uint64_t vram_cells_read;
    uint64_t vram_cells_written;

    // Keyboard as DOS sees it: bytes, 0 then the scan code for an extended key.
    std::vector<uint8_t> keys;  // typed ahead, oldest first
    size_t key_head;            // index of the next byte to deliver

    // Output sinks.
    std::string printer;       // every byte sent with DOS 05h
    std::string console_out;   // every byte written to DOS standard output
    size_t console_since_key;  // length of console_out when a key was last read: what
                               // follows is the program's last words at its end
    uint64_t bells;

    // DOS memory blocks (48h/49h) and the program heap.
    uint32_t paragraphs_total;  // pool size; tests shrink it to make allocations fail
    uint32_t paragraphs_used;
    int64_t dos_alloc_fail_at;   // -1, or the number of further successes before failing
    int64_t heap_alloc_fail_at;  // -1, or the number of further successes before failing
                                 // (one call fails, then the counter is -1 again); counts
                                 // pc_host_alloc too, taken atomically
    uint64_t heap_bytes_live;
    // Blocks handed out and not yet taken back, so that pc_reset can give them all back.
    std::map<void*, uint16_t> dos_blocks;  // block -> paragraphs
    std::map<void*, size_t> heap_blocks;   // block -> bytes

    // Pauses: total requested, for tests (headless pauses take no time).
    uint64_t paused_us;

    // File services in use and a fault: fail writes once this many bytes were written (-1: never).
    // A write that would pass the budget writes what fits and fails, as on a full disk.
    const PcFileService* files;
    int64_t write_budget;
    // The host file service's own bookkeeping: bytes written since the last reset (counted
    // against write_budget) and the handles it opened and has not closed.
    int64_t host_bytes_written;
    std::set<int> host_open_handles;

    // Printer device hook: called with every printer byte after it is recorded (may be null).
    void (*printer_sink)(uint8_t byte);
    // Notice hook, set by a front end that can show `text` outside the emulated screen for
    // PC_NOTICE_MS (a window's or a terminal's title), where the PC would have made itself
    // heard (a printer at work). Null where there is nowhere to show it.
    void (*notice_sink)(const std::string& text);
};

extern PcState g_pc;

// ---------------------------------------------------------------------------------------------
// Life cycle.
// ---------------------------------------------------------------------------------------------
// Program-start state on the given front end: text mode 3, blank screen, empty keyboard,
// colour 80 x 25 equipment, full memory pool, host file service. Frees everything allocated.
void pc_reset(const PcFrontEnd* frontend);

// Runs `program` on the machine: starts the front end, runs, stops it with the last console
// words, and returns the exit status (the program's result, or what pc_exit was given).
int pc_run(int (*program)(void));

// Ends the program with `status` (unwinds to pc_run). Never returns.
[[noreturn]] void pc_exit(int status);

// Thrown by the headless front end when the program waits for a key and none is queued;
// tests catch it to fail with a screen dump instead of hanging.
struct PcStarved {};
struct PcExit {
    int status;
};

// ---------------------------------------------------------------------------------------------
// BIOS video (interrupt 10h).
// ---------------------------------------------------------------------------------------------
void pc_bios_set_mode(uint8_t mode);                        // 00h: clears the screen
uint8_t pc_bios_get_mode(void);                             // 0Fh
void pc_bios_set_cursor_shape(uint8_t start, uint8_t end);  // 01h
void pc_bios_set_cursor(uint8_t row, uint8_t col);          // 02h, page 0
void pc_bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                       uint8_t right);  // 06h; lines 0 blanks the rectangle
void pc_bios_scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                         uint8_t right);                         // 07h
void pc_bios_set_colour(uint8_t bh, uint8_t bl);                 // 0Bh: BH 0 background, BH 1 palette
void pc_bios_write_dot(uint16_t x, uint16_t y, uint8_t colour);  // 0Ch, page 0
uint8_t pc_bios_read_dot(uint16_t x, uint16_t y);                // 0Dh, page 0; 0 outside
// A block of dots written row by row: dots[r * stride + j] goes to (x + j, y + r) for r below
// `rows` and j below `columns`, leaving the plane, its changed span and the change count exactly
// as that many calls of pc_bios_write_dot would (masked to the mode's bits; dots outside the mode
// are dropped). No BIOS service: a whole run of a picture's columns in one call keeps the drawing
// of a picture from costing more than its computation.
void pc_write_dot_block(int x, int y, int columns, int rows, const uint8_t* dots, size_t stride);
// A run of dots down one column: colours[i] gets what pc_bios_read_dot(x, y_first + i) gives.
void pc_bios_read_dots_down(uint16_t x, int y_first, uint8_t* colours, int count);
// Runs down `columns` columns side by side: colours[j * count + i] gets what
// pc_bios_read_dot(x + j, y_first + i) gives. No BIOS service: reading a whole picture a column
// at a time would cost a cache miss a dot.
void pc_read_dot_block_down(uint16_t x, int y_first, int columns, int count, uint8_t* colours);
uint16_t pc_bios_equipment(void);            // interrupt 11h
uint8_t pc_bios_data_byte(uint16_t offset);  // byte at 0040:offset (0x87 kept)

// Text video memory at segment:offset (B800h or B000h; both reach the one text screen) and the
// display status port. Counts the cells moved.
void pc_vram_read(uint16_t segment, uint16_t offset, void* dst, size_t bytes);
void pc_vram_write(uint16_t segment, uint16_t offset, const void* src, size_t bytes);
uint8_t pc_port_in(uint16_t port);  // status port: bit 0 toggles

// ---------------------------------------------------------------------------------------------
// DOS (interrupt 21h).
// ---------------------------------------------------------------------------------------------
void pc_dos_putc(uint8_t ch);             // 02h: standard output as a teletype at the BIOS cursor
void pc_dos_puts(const char* text);       // the same for a string (formatted output to stdout)
void pc_dos_printer(uint8_t byte);        // 05h
int pc_dos_getc(void);                    // 07h/08h: next byte, waiting for it
bool pc_dos_key_ready(void);              // 0Bh
void* pc_dos_alloc(uint16_t paragraphs);  // 48h: paragraph-aligned block, null when refused
int pc_dos_free(void* block);             // 49h: 0, or 9 (invalid block)

// The program heap, zero-filled, counted and releasable by pc_reset; null when refused.
void* pc_heap_alloc(size_t bytes);
void pc_heap_free(void* block);
// Working memory of the host for buffers the program keeps outside the emulated heap (not
// counted, kept across pc_reset), 64-byte aligned; null when refused. The heap's fault counter
// refuses these as it refuses heap blocks. Both may be called from any thread.
void* pc_host_alloc(size_t bytes);
void pc_host_free(void* block);
// The processors the program may run on (at least 1): on Linux those of its affinity mask, so
// that a program held to a few cores (taskset, a container's share) starts no more threads than
// it has cores for, and learns it with one system call instead of reading /sys at every start.
int pc_host_cores(void);

// Real time for a busy loop: `microseconds` pass (instantly under test), keys are kept.
void pc_pause_us(uint64_t microseconds);

// The bell (what DOS does with BEL on standard output).
void pc_bell(void);

// Shows the screen as it stands, whatever the front end's frame rate: the program has finished
// a picture and has more work before it next waits for a key (pc_dos_getc shows it then too).
void pc_show_now(void);

// ---------------------------------------------------------------------------------------------
// For front ends and tests.
// ---------------------------------------------------------------------------------------------
void pc_key_feed(uint8_t byte);       // one byte typed at the keyboard
void pc_key_feed_code(int key_code);  // a key code: < 256 one byte, else 0 and the scan code
size_t pc_keys_pending(void);         // bytes typed and not yet read
void pc_overlay_clear(void);          // the picture shows again where text cells stood
int pc_plane_width(void);             // geometry of the mode in force (0 in text mode)
int pc_plane_height(void);
