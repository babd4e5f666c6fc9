// Helpers shared by the files of the form input: window resolution, attribute defaults, the
// picture-mask language and output into a field's window (window-relative positions).
#pragma once

#include "forms/forms.h"

// Window argument of form_write meaning "the current window, or the screen when none is open".
constexpr int FORM_CURRENT_WINDOW = -2;

// A window is open and selected (window 0 stands for the screen).
bool form_window_open(void);
// The current window's number, or 0 when no window is open.
int form_current_window(void);

// -1 resolved to the edit or finished-field attribute of window w (screen defaults for 0).
int form_edit_attr(int attr, int w);
int form_done_attr(int attr, int w);

// Writes text at (row, col) of window w (0: screen or current window, FORM_CURRENT_WINDOW:
// current window) with attr (-1: the window's text attribute).
void form_write(int w, int row, int col, const char* text, int attr);
// Writes at most the field's width of characters of its work_text, from index `from`, at its
// position in window w (as form_write). The characters are copied out, since the window
// routines take a terminated string: returns 0, or -1 with error 1 when the copy cannot be had.
int form_write_text(const Field* field, int w, int from, int attr);
// Places the cursor of window w (or the screen cursor when w is 0) at (row, col).
void form_place_cursor(int w, int row, int col);

// Picture-mask language of text fields.
bool mask_is_edit_char(int m);           // X x A a # 8 9
bool mask_admits(int m, int ch);         // the character may stand under mask character m
int mask_case(int m, int ch);            // ch after the case rule of m
bool mask_is_numeric(const char* mask);  // contains '#' or '@'

// Where a pick list's window goes on the 80 x 25 screen and how much of it shows, from the
// layout's corner, visible rows and initial entry, the number of entries and the width of the
// widest entry or title. Screen positions; the window spans (row, col) to (row + visible + a,
// col + width + a) with a = 1 for a bordered list and -1 for a one-line one.
struct PickFit {
    int row, col;  // top-left corner, border included
    int width;     // columns of an entry
    int visible;   // entries shown at once
    int border;    // 1 bordered, 0 a one-line list
    int initial;   // entry selected first, from 1
};
PickFit pick_fit(int row, int col, int rows, int initial, int count, size_t longest);

// Frees every field of list with its working copy and any mask the library made, and empties
// the list (first, last, current and start); the list record itself stays.
void form_release_fields(FieldList* list);

// Error code into g_form.last_error.
inline void form_error(int code) { g_form.last_error = static_cast<int16_t>(code); }
