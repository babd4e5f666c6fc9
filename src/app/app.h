// The application's dialogs and control flow: the main menu, the set-up dialogs, the plot run,
// the viewing commands, loading a picture, the directory listing and the file-name rules.
// Window positions are (row, col) inside the current window; pixels (x, y) from the top left.
#pragma once

#include <cstdint>
#include <string>

#include "app/plot.h"
#include "machine/pc.h"

// The length of the dialogs' text buffers: a typed answer, a title, a line of a listing.
constexpr int BUF_LEN = 80;

// menu.cpp
int app_main(void);  // the program: runs until the user quits; 0 on a normal end

// reset.cpp
// Program-start state of the application: the dialogs' window numbers and the plot core.
void app_reset(void);
// Program-start state of the whole program on `frontend` (null: the headless one): every
// subsystem's record back to its start, top down (application, fast engine, forms, windows,
// console, graphics, then the emulated PC), so each layer gives back what it holds while the machine's
// memory is still valid. The program, the tools, the tests and the fuzz targets all start here.
void app_reset_all(const PcFrontEnd* frontend);

// setup.cpp: the set-up dialogs of a plot of kind frac_mode (a FracKind).
void set_plot(int frac_mode);

// plotrun.cpp: the graphics mode of g_video.VIDEO_MODE, the mode in force kept to return to, and
// where the mode shows them the palette and background of g_video.
void plot_enter_mode(void);
// Computes, saves (under `file_name`, a name of the current directory), shows and
// lets the user view one plot; returns with the text mode back.
void plot_fractal(const char* file_name, int frac_mode);
// The two halves of a plot run that the batch renderer shares: the start up to the computed
// picture (term tables, palette, graphics mode, computation; returns 1 when abandoned with ESC,
// the text mode not yet back), and the header values of its picture file.
int plot_compute(int frac_mode);
void plot_header(int frac_mode, double limits[4], int16_t integers[3]);

// view.cpp: the viewing commands on the picture in force, until ESC, CR or LF.
void view_picture(int last_row);

// restore.cpp: menu choice 3, loading a previous picture.
void restore_picture(void);

// dirlist.cpp: menu choice 4, the listing of the current directory's .PIC files on standard
// output, followed by the key prompt.
void dir_list_pictures(void);
// One line of the listing for `entry` ("NAME     PIC    64038  12-22-26   2:27p" and a line end),
// or an empty text when it is not a .PIC file.
std::string dir_listing_line(const PcDirEntry& entry);

// dialog.cpp: a window of the application, across the screen from row `top` to row `bottom`, with
// a buffer of virt_rows rows of 80 cells; a window that cannot be opened ends the program with
// the message `failure`. Returns the window's number.
int16_t app_open_window(int top, int bottom, const char* title, int attrs, int virt_rows,
                        const char* failure);
// The "Error Message" window of the main menu (rows 22-24) with `text` at row 0 for
// the invalid-command pause; closes it again. Used at the save prompt and while viewing too.
void app_error_message(const char* text);
// The same window opened and selected, `text` shown for the pause, left open for the caller.
void app_error_window_open(const char* text);
// The pauses that keep an error message on the screen (2,501 and 3,001 passes at 0.6 ms).
constexpr uint64_t APP_MENU_PAUSE_US = 2501ull * 600ull;
constexpr uint64_t APP_LOAD_PAUSE_US = 3001ull * 600ull;

// filename.cpp: the text of a PIC_NAME_MASK field as a file name of the current directory.
constexpr const char* PIC_NAME_MASK = "XXXXXXXX.XXX";
enum PicNameStatus {
    PIC_NAME_OK      = 0,  // `name` holds the file name
    PIC_NAME_NONE    = 1,  // nothing typed in the name part
    PIC_NAME_INVALID = 2,  // a name DOS cannot hold; `name` holds the text as typed
};
struct PicName {
    PicNameStatus status;
    std::string name;
};
PicName pic_name_parse(const char* field_text);
bool pic_name_char_ok(char ch);  // false for the characters a DOS name cannot hold
// The entry of the current directory whose name equals `name` ignoring case (an exact match
// first); returns false when there is none.
bool pic_name_find(const std::string& name, std::string* stored, bool* is_dir);
// The name to write `name` under: the stored name of a file that differs only in case, else
// `name` itself.
std::string pic_name_for_save(const std::string& name);
