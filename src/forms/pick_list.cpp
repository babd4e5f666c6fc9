// Pick lists: chains of nodes headed by a layout node ("row col rows initial title"), the pop-up
// that offers the entries, and the building, searching and removal operations. The layout gives
// screen positions; entries are written at (entry - 1, 0) of the list's window.
#include <cstdio>
#include <cstring>
#include <string>

#include "forms/forms.h"
#include "forms/private/forms_internal.h"
#include "machine/pc.h"

namespace {

constexpr int MISSING_ROWS = 999;  // as many visible rows as there are entries

bool is_pick(const PickNode* n) { return n != nullptr && n->magic == PICK_NODE_MAGIC; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct Layout {
    int row = 0, col = 0, rows = MISSING_ROWS, initial = 1;
    const char* title = nullptr;  // null: no title
};

Layout parse_layout(const char* layout_text) {
    Layout l;
    if (layout_text == nullptr) {
        return l;
    }
    int v[4] = {0, 0, MISSING_ROWS, 1};
    std::sscanf(layout_text, "%d %d %d %d ", &v[0], &v[1], &v[2], &v[3]);
    l.row     = v[0];
    l.col     = v[1];
    l.rows    = v[2];
    l.initial = v[3];
    for (const char* p = layout_text; *p != '\0'; p++) {
        if (is_letter(*p)) {
            l.title = p;
            break;
        }
    }
    return l;
}

PickNode* entry(PickNode* list, int k) {
    PickNode* n = list->next;
    for (int i = 1; i < k && n != nullptr; i++) {
        n = n->next;
    }
    return n;
}

PickNode* new_node(const char* text, const char* value) {
    PickNode* n = static_cast<PickNode*>(mem_alloc(1, sizeof(PickNode)));
    if (n == nullptr) {
        form_error(FORM_ERR_NO_MEMORY);
        return nullptr;
    }
    n->magic = PICK_NODE_MAGIC;
    n->text  = text;
    n->value = value;
    return n;
}

// ---------------------------------------------------------------------------------------------
// The pop-up: opening, choosing, closing.
// ---------------------------------------------------------------------------------------------

// The open list window and the entry chosen so far (cur, from 1).
struct PickChoice {
    PickNode* list;
    PickNode** item_out;  // may be null
    int w;
    int count, cur, width;
    bool wraps;  // a one-line list wraps around at both ends instead of beeping
    int page;    // entries moved by the page keys
    int highlight, plain;
};

// Entries and the width of the widest entry; 0 entries when list is no pick list.
void count_entries(PickNode* list, int* count, size_t* longest) {
    *count   = 0;
    *longest = 0;
    for (PickNode* n = list->next; is_pick(n); n = n->next) {
        (*count)++;
        const size_t len = n->text != nullptr ? std::strlen(n->text) : 0;
        *longest         = len > *longest ? len : *longest;
    }
}

void report_item(const PickChoice& c) {
    if (c.item_out != nullptr) {
        *c.item_out = entry(c.list, c.cur);
    }
}

// Opens the list's window with every entry written into its buffer; false when no window is to
// be had.
bool pick_open(PickChoice& c, const PickFit& fit, const char* title) {
    const int a     = fit.border ? 1 : -1;
    const int attrs = fit.border ? (WA_SCROLLMARKS | WA_BORDER) : WA_SCROLLMARKS;
    c.w = win_open(fit.row, fit.col, fit.row + fit.visible + a, fit.col + fit.width + a, title, attrs,
                   c.count, 0);
    if (c.w < 0) {
        return false;
    }
    win_select(c.w);
    int k = 1;
    for (PickNode* n = c.list->next; is_pick(n); n = n->next, k++) {
        // Entries are cut to the window so that none runs on into the next row.
        std::string text = n->text != nullptr ? n->text : "";
        if (text.size() > static_cast<size_t>(c.width)) {
            text.resize(static_cast<size_t>(c.width));
        }
        win_print_at(k - 1, 0, text.c_str());
    }
    c.highlight = win_get_attr(c.w, WIN_ATTR_EDIT);
    c.plain     = win_get_attr(c.w, WIN_ATTR_TEXT);
    c.page      = win_inner_rows(c.w);
    if (c.page < 1) {
        c.page = 1;
    }
    win_show(c.w);
    report_item(c);
    return true;
}

void paint_row(const PickChoice& c, int attr) {
    win_set_cursor(c.w, c.cur - 1, 0);
    win_set_attr_run(c.w, attr, c.width);
}

// The old row gets its plain attribute back before the cursor moves to another entry.
void move_to(PickChoice& c, int next) {
    if (next == c.cur) {
        return;
    }
    paint_row(c, c.plain);
    c.cur = next;
    report_item(c);
}

// The entry before (after) the current one: a one-line list wraps, a bordered one beeps.
int step_back(const PickChoice& c) {
    if (c.cur > 1) {
        return c.cur - 1;
    }
    if (c.wraps) {
        return c.count;
    }
    beep();
    return c.cur;
}

int step_on(const PickChoice& c) {
    if (c.cur < c.count) {
        return c.cur + 1;
    }
    if (c.wraps) {
        return 1;
    }
    beep();
    return c.cur;
}

// A page down (up), stopping at the last (first) entry; beeps there.
int page_on(const PickChoice& c) {
    if (c.cur == c.count) {
        beep();
        return c.cur;
    }
    return c.cur + c.page < c.count ? c.cur + c.page : c.count;
}

int page_back(const PickChoice& c) {
    if (c.cur == 1) {
        beep();
        return c.cur;
    }
    return c.cur - c.page > 1 ? c.cur - c.page : 1;
}

// Routes one key: true when it ends the choice, with its result.
bool pick_key(PickChoice& c, int key, int* result) {
    if (key == edit_keys.PICK_PREV_KEY) {
        move_to(c, step_back(c));
    } else if (key == edit_keys.PICK_NEXT_KEY) {
        move_to(c, step_on(c));
    } else if (key == edit_keys.PICK_PAGE_DOWN_KEY) {
        move_to(c, page_on(c));
    } else if (key == edit_keys.PICK_PAGE_UP_KEY) {
        move_to(c, page_back(c));
    } else if (key == KEY_ENTER) {
        *result = c.cur;
        return true;
    } else if (key == edit_keys.PREV_FIELD_KEY) {
        *result = PICK_RESULT_PREV;
        return true;
    } else if (key == edit_keys.NEXT_FIELD_KEY) {
        *result = PICK_RESULT_NEXT;
        return true;
    } else if (key == edit_keys.ABANDON_KEY) {
        *result = PICK_RESULT_ABANDON;
        return true;
    } else if (!g_kbd.extended_key) {
        key_push(key);  // an ordinary character is left for the field's editor
        *result = PICK_RESULT_TYPED;
        return true;
    }
    return false;  // any other extended key is ignored
}

int pick_choose(PickChoice& c) {
    for (;;) {
        paint_row(c, c.highlight);
        int result = 0;
        if (pick_key(c, key_get(), &result)) {
            return result;
        }
    }
}

}  // namespace

PickFit pick_fit(int row, int col, int rows, int initial, int count, size_t longest) {
    PickFit f{};
    f.border = rows == 1 ? 0 : 1;
    f.width  = longest > 0 ? static_cast<int>(longest < 80 ? longest : 80) : 1;
    // Moved left and up as needed; a list still too big is cut to the screen.
    f.row = row > 0 ? row : 0;
    f.col = col > 0 ? col : 0;
    if (f.col + f.width + 2 * f.border - 1 > 79) {
        f.col = 80 - f.width - 2 * f.border;
    }
    if (f.col < 0) {
        f.col   = 0;
        f.width = 80 - 2 * f.border;
    }
    f.visible = count < rows ? count : rows;
    if (f.visible < 1) {
        f.visible = 1;
    }
    if (f.row + f.visible + 2 * f.border - 1 > 24) {
        f.row = 25 - f.visible - 2 * f.border;
    }
    if (f.row < 0) {
        f.row     = 0;
        f.visible = 25 - 2 * f.border;
    }
    // An initial entry outside the list starts on the nearest entry.
    f.initial = initial < 1 ? 1 : (initial > count ? count : initial);
    return f;
}

int pick_list_run(PickNode* list, PickNode** item_out) {
    if (item_out != nullptr) {
        *item_out = nullptr;
    }
    if (!is_pick(list)) {
        form_error(FORM_ERR_NOT_PICK_LIST);
        return PICK_RESULT_NONE;
    }
    int count      = 0;
    size_t longest = 0;
    count_entries(list, &count, &longest);
    if (count == 0) {
        form_error(FORM_ERR_PICK_EMPTY);
        return PICK_RESULT_NONE;
    }
    const Layout l = parse_layout(list->text);
    if (l.title != nullptr && std::strlen(l.title) > longest) {
        longest = std::strlen(l.title);
    }
    const PickFit fit = pick_fit(l.row, l.col, l.rows, l.initial, count, longest);

    PickChoice c{};
    c.list         = list;
    c.item_out     = item_out;
    c.count        = count;
    c.cur          = fit.initial;
    c.width        = fit.width;
    c.wraps        = fit.border == 0;
    const int home = form_current_window();
    if (!pick_open(c, fit, l.title)) {
        return PICK_RESULT_NONE;
    }
    const int result = pick_choose(c);
    win_close(c.w);
    if (home > 0 && home != c.w && win_get_flags(home) != -1) {
        win_select(home);
    }
    return result;
}

PickNode* pick_node_append(PickNode* list, const char* text, const char* value) {
    PickNode* n = new_node(text, value);
    if (n == nullptr || list == nullptr) {
        return n;
    }
    PickNode* last = list;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next  = n;
    n->previous = last;
    return n;
}

PickNode* pick_list_from_strings(const char* const* strings) {
    PickNode* head = nullptr;
    PickNode* tail = nullptr;
    for (size_t k = 0; strings != nullptr && strings[k] != nullptr; k++) {
        PickNode* n = pick_node_append(tail, strings[k], strings[k]);
        if (n == nullptr) {
            return head;  // error 1 already set
        }
        head = head != nullptr ? head : n;
        tail = n;
    }
    form_error(FORM_ERR_NONE);
    return head;
}

PickNode* pick_list_from_pairs(const char* const* pairs) {
    PickNode* head = nullptr;
    PickNode* tail = nullptr;
    for (size_t k = 0; pairs != nullptr && pairs[k] != nullptr; k += 2) {
        PickNode* n = pick_node_append(tail, pairs[k], pairs[k + 1]);
        if (n == nullptr) {
            return head;
        }
        head = head != nullptr ? head : n;
        tail = n;
        if (pairs[k + 1] == nullptr) {
            break;  // the array ended inside a pair: nothing follows to be read
        }
    }
    form_error(FORM_ERR_NONE);
    return head;
}

PickNode* pick_node_find(PickNode* list, const char* text, const char* value) {
    if (!is_pick(list)) {
        form_error(FORM_ERR_NOT_PICK_LIST);
        return nullptr;
    }
    const bool by_text  = text != nullptr && text[0] != '\0';
    const bool by_value = value != nullptr && value[0] != '\0';
    for (PickNode* n = list; is_pick(n); n = n->next) {
        if (by_text && (n->text == nullptr || std::strcmp(n->text, text) != 0)) {
            continue;
        }
        if (by_value && (n->value == nullptr || std::strcmp(n->value, value) != 0)) {
            continue;
        }
        return n;
    }
    form_error(FORM_ERR_NOT_FOUND);
    return nullptr;
}

PickNode* pick_node_remove(PickNode* list, PickNode* node) {
    if (!is_pick(list)) {
        form_error(FORM_ERR_NOT_PICK_LIST);
        return nullptr;
    }
    // Only a node of this very list is unlinked; anything else is left untouched.
    PickNode* n = list;
    while (is_pick(n) && n != node) {
        n = n->next;
    }
    if (!is_pick(node) || n != node) {
        form_error(FORM_ERR_NOT_PICK_NODE);
        return nullptr;
    }
    PickNode* head = list;
    if (node->previous != nullptr) {
        node->previous->next = node->next;
    } else {
        head = node->next;
    }
    if (node->next != nullptr) {
        node->next->previous = node->previous;
    }
    node->next     = nullptr;
    node->previous = nullptr;
    if (head == nullptr) {
        form_error(FORM_ERR_PICK_EMPTY);
    }
    return head;
}

void pick_list_dump(const PickNode* list) {
    for (const PickNode* n = list; is_pick(n); n = n->next) {
        std::string line = "\n'";
        line += n->text != nullptr ? n->text : "";
        line += "'   '";
        line += n->value != nullptr ? n->value : "";
        line += "'";
        pc_dos_puts(line.c_str());
    }
}

void pick_list_free(PickNode* list) {
    while (is_pick(list)) {
        PickNode* next = list->next;
        list->magic    = 0;
        mem_free(list);
        list = next;
    }
}
