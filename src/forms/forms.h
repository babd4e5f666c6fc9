// Form input: prompted input fields governed by picture masks, queued by say_get and edited
// together by read_fields; the text and numeric editors, numbers laid out through masks,
// typed-value fields and pick lists. Field positions are (row, col) in the field's window buffer
// (on the screen when no window is open); pick-list layouts are screen positions.
// Calls src/windows and src/console; pick_list_dump writes to standard output of the PC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows/windows.h"

// ---------------------------------------------------------------------------------------------
// Flags word of a field.
// ---------------------------------------------------------------------------------------------
constexpr int FIELD_LEVEL         = 0x007F;  // access level, read as two decimal digits
constexpr int FIELD_CLEAR_ON_TYPE = 0x0080;  // first character typed clears an existing entry
constexpr int FIELD_AUTO_EXIT     = 0x0100;  // field ends by itself once its last position is filled
constexpr int FIELD_PICK_ONLY     = 0x0200;  // the pick list refuses ordinary characters
constexpr int FIELD_TEXT          = 0x0800;  // storage is a character buffer
constexpr int FIELD_INT           = 0x1000;  // storage is an int16_t (FIELD_TEXT clear)
constexpr int FIELD_DOUBLE        = 0x2000;  // storage is a double (FIELD_TEXT, FIELD_INT clear)

// Magic numbers checked on every call.
constexpr int16_t FIELD_LIST_MAGIC = 902;
constexpr int16_t FIELD_MAGIC      = 105;
constexpr int16_t PICK_NODE_MAGIC  = 4692;

// Codes left in g_form.last_error (0: none).
constexpr int FORM_ERR_NONE          = 0;
constexpr int FORM_ERR_NO_MEMORY     = 1;
constexpr int FORM_ERR_BAD_LIST      = 2;   // not a field list, or not a field when editing starts
constexpr int FORM_ERR_NO_LIST       = 3;   // read_fields with no field list
constexpr int FORM_ERR_NOT_FOUND     = 4;   // pick list search found no node
constexpr int FORM_ERR_ACCESS        = 6;   // access level permits neither editing nor viewing
constexpr int FORM_ERR_BAD_FIELD     = 7;   // a field's magic is wrong during a read or an editor
constexpr int FORM_ERR_EMPTY         = 8;   // the field list holds no fields
constexpr int FORM_ERR_NOT_PICK_LIST = 21;  // pick search or removal on something not a pick list
constexpr int FORM_ERR_NOT_PICK_NODE = 22;  // pick removal of something not a pick node
constexpr int FORM_ERR_PICK_EMPTY    = 23;  // pick removal left the list empty

// Width of the buffer a numeric field is formatted into; masks are at most one less.
constexpr int NUMBER_DISPLAY_SIZE = 50;

struct FieldList;
struct Field;

// Returns 0 to accept the field, or a 1-based position at which the user must edit again.
using FieldValidate = int (*)(char* work_text, FieldList* list);
// Hooks of the read loop and of a field; see field_list_read for the meaning of their results.
using FieldHook = int (*)(FieldList* list);

// One entry of a pick list; the first node of a list is the header holding the layout
// "row col rows initial title". Nodes come from mem_alloc; their strings stay the caller's.
struct PickNode {
    int16_t magic;  // PICK_NODE_MAGIC
    PickNode* next;
    PickNode* previous;
    const char* text;   // shown in the list
    const char* value;  // put into the field when chosen
};

struct Field {
    Field* next;       // queueing order
    Field* previous;   // set at the start of every read
    Field* following;  // set at the start of every read: copy of next
    int16_t magic;     // FIELD_MAGIC
    int16_t row, col;  // first character of the field in its window
    void* storage;     // char buffer (FIELD_TEXT), int16_t (FIELD_INT) or double (FIELD_DOUBLE)
    const char* mask;  // caller's picture mask, may be null
    const char* message;
    const void* help;  // help context made current while the field is edited
    FieldValidate validate;
    int16_t edit_attr;
    int16_t display_attr;
    int16_t width_limit;  // -1: none
    uint16_t flags;
    PickNode* pick_list;
    FieldHook before_edit;
    FieldHook after_edit;
    const char* work_mask;  // the caller's mask or own_mask
    char* own_mask;         // a mask the library made (freed with the field), else null
    char* work_text;        // the library's copy of the contents, edited in place
    int16_t attr;           // attribute last used to draw the field
    int16_t numeric;        // 1 when work_mask contains '#' or '@'
    int16_t width;          // screen columns
    int16_t window;         // 0 when no window was open
    uint16_t sequence;      // list counter after this field was counted
};

struct FieldList {
    Field* first;
    Field* last;
    Field* current;
    Field* start;  // field a read begins at; null: the first
    char name[32];
    int16_t magic;  // FIELD_LIST_MAGIC
    uint16_t reads;
    int16_t last_key;
    uint16_t counter;  // fields ever queued on this list
};

// All of the form library's state.
struct FormState {
    FieldList* current_field_list;  // created on first use, kept for the program's life
    int16_t last_error;
    int16_t access_level;          // two decimal digits: edit level, view level
    uint16_t default_field_flags;  // FIELD_TEXT, access level 0
    int16_t insert_mode;           // 0 overwrite, 1 insert; only while a text field is edited
    FieldHook before_field_hook;
    FieldHook after_field_hook;
    FieldHook end_of_list_hook;
};
extern FormState g_form;

// Program-start state: frees the current list and its fields, restores every global.
void form_reset(void);

// ---------------------------------------------------------------------------------------------
// Field definition (field_define.cpp).
// ---------------------------------------------------------------------------------------------
int say_get(int row, int col, const char* prompt, char* buffer, const char* mask);
int get_field(int row, int col, char* buffer, const char* mask);
int get_field_here(char* buffer, const char* mask);
int get_field_ex(int row, int col, char* buffer, const char* mask, FieldValidate validate,
                 const char* message, const void* help, int edit_attr, int display_attr);
int get_field_picked(int row, int col, char* buffer, const char* mask, int width_limit, int flags,
                     PickNode* pick_list);
int get_field_full(int row, int col, char* buffer, const char* mask, FieldValidate validate,
                   const char* message, const void* help, int edit_attr, int display_attr, int width_limit,
                   int flags, PickNode* pick_list);
int get_field_in(FieldList* list, int window, int row, int col, char* buffer, const char* mask,
                 FieldValidate validate, const char* message, const void* help, int edit_attr,
                 int display_attr);
int field_define(FieldList* list, int window, int row, int col, void* storage, const char* mask,
                 FieldValidate validate, const char* message, const void* help, int edit_attr,
                 int display_attr, int width_limit, int flags, PickNode* pick_list, FieldHook before_edit,
                 FieldHook after_edit);
FieldList* field_list_new(const char* name);

// Typed values. *text_out is always new; *mask_out is `mask`, or a new string when mask is null.
int value_to_text(const void* storage, const char* mask, char** text_out, const char** mask_out, int flags);
int value_from_text(const char* text, void* storage, int flags);
int value_display(int row, int col, const void* storage, const char* mask, int flags,
                  int attr = ATTR_DEFAULT);

// Draws a field in `window` (0: the screen) with attr, text fields from index `first`.
// Returns 0, or -1 with error 6 when the access level forbids the field.
int field_display(Field* field, int window, int attr, int first);

// Access level of a field against g_form.access_level.
bool field_may_edit(const Field* field);
bool field_may_view(const Field* field);

// ---------------------------------------------------------------------------------------------
// Numeric display (mask_format.cpp).
// ---------------------------------------------------------------------------------------------
// Lays the numeric text T out through mask M into dest (room for strlen(M) + 1); returns full.
int mask_format(char* dest, const char* T, const char* M);
// mask_format into a NUMBER_DISPLAY_SIZE buffer, written at (row, col) of the current window
// (attr -1: its text_attr); returns full. The _in form writes into window w.
int number_display(int row, int col, const char* T, const char* M, int attr);
int number_display_in(int w, int row, int col, const char* T, const char* M, int attr);

// ---------------------------------------------------------------------------------------------
// Numeric field editing (number_edit.cpp).
// ---------------------------------------------------------------------------------------------
int number_field_edit(FieldList* list, Field* field);
int fraction_edit(int row, int col, char* F, const char* FM, int attr, int flags);

// ---------------------------------------------------------------------------------------------
// Field reading and editing (field_read.cpp).
// ---------------------------------------------------------------------------------------------
int read_fields(void);
int field_list_read(FieldList* list);
int field_list_clear(FieldList* list);
int field_edit(FieldList* list, Field* field);
int text_field_edit(FieldList* list, Field* field, int position);
int field_store(FieldList* list);

// ---------------------------------------------------------------------------------------------
// Pick lists (pick_list.cpp).
// ---------------------------------------------------------------------------------------------
// Results of pick_list_run besides the number (from 1) of the entry chosen with Enter.
constexpr int PICK_RESULT_ABANDON = 0;   // ABANDON_KEY
constexpr int PICK_RESULT_PREV    = -1;  // PREV_FIELD_KEY
constexpr int PICK_RESULT_NEXT    = -2;  // NEXT_FIELD_KEY
constexpr int PICK_RESULT_TYPED   = -3;  // an ordinary key, pushed back for the field's editor
constexpr int PICK_RESULT_NONE    = -4;  // nothing shown: not a pick list (error 21), no entries
                                         // (error 23) or no window to be had
int pick_list_run(PickNode* list, PickNode** item_out);
PickNode* pick_node_append(PickNode* list, const char* text, const char* value);
PickNode* pick_list_from_strings(const char* const* strings);
PickNode* pick_list_from_pairs(const char* const* pairs);
PickNode* pick_node_find(PickNode* list, const char* text, const char* value);
PickNode* pick_node_remove(PickNode* list, PickNode* node);
void pick_list_dump(const PickNode* list);
// Releases every node of a list built by the routines above (the strings stay the caller's).
void pick_list_free(PickNode* list);
