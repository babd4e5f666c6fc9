// Pick lists: chains of nodes headed by a layout node ("row col rows initial title"), the pop-up
// that offers the entries, and the building, searching and removal operations. The layout gives
// screen positions; entries are written at (entry - 1, 0) of the list's window.
#include <cstdio>
#include <cstring>
#include <string>

#include "forms/forms.h"
#include "forms/private/forms_internal.h"
#include "platform/pc.h"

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

}  // namespace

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
    for (PickNode* n = list->next; is_pick(n); n = n->next) {
        count++;
        const size_t len = n->text != nullptr ? std::strlen(n->text) : 0;
        longest          = len > longest ? len : longest;
    }
    if (count == 0) {
        form_error(FORM_ERR_PICK_EMPTY);
        return PICK_RESULT_NONE;
    }

    // 1. Layout.
    Layout l         = parse_layout(list->text);
    const int border = l.rows == 1 ? 0 : 1;
    if (l.title != nullptr && std::strlen(l.title) > longest) {
        longest = std::strlen(l.title);
    }
    int width = longest > 0 ? static_cast<int>(longest < 80 ? longest : 80) : 1;

    // 2. Fit on the screen: moved left and up as needed; a list still too big is cut to the
    // screen, and an initial entry outside the list starts on the nearest entry.
    int row = l.row > 0 ? l.row : 0;
    int col = l.col > 0 ? l.col : 0;
    if (col + width + 2 * border - 1 > 79) {
        col = 80 - width - 2 * border;
    }
    if (col < 0) {
        col   = 0;
        width = 80 - 2 * border;
    }
    int visible = count < l.rows ? count : l.rows;
    if (visible < 1) {
        visible = 1;
    }
    if (row + visible + 2 * border - 1 > 24) {
        row = 25 - visible - 2 * border;
    }
    if (row < 0) {
        row     = 0;
        visible = 25 - 2 * border;
    }
    int cur = l.initial < 1 ? 1 : (l.initial > count ? count : l.initial);

    // 3. The window, with every entry written into its buffer.
    const int a     = border ? 1 : -1;
    const int attrs = border ? (WA_SCROLLMARKS | WA_BORDER) : WA_SCROLLMARKS;
    const int home  = form_current_window();
    const int w     = win_open(row, col, row + visible + a, col + width + a, l.title, attrs, count, 0);
    if (w < 0) {
        return PICK_RESULT_NONE;
    }
    win_select(w);
    int k = 1;
    for (PickNode* n = list->next; is_pick(n); n = n->next, k++) {
        // Entries are cut to the window so that none runs on into the next row.
        std::string text = n->text != nullptr ? n->text : "";
        if (text.size() > static_cast<size_t>(width)) {
            text.resize(static_cast<size_t>(width));
        }
        win_print_at(k - 1, 0, text.c_str());
    }
    const int highlight = win_get_attr(w, WIN_ATTR_EDIT);
    const int plain     = win_get_attr(w, WIN_ATTR_TEXT);
    int page            = win_inner_rows(w);
    if (page < 1) {
        page = 1;
    }
    win_show(w);

    if (item_out != nullptr) {
        *item_out = entry(list, cur);
    }

    // 4. Choose.
    int result = 0;
    for (;;) {
        win_set_cursor(w, cur - 1, 0);
        win_set_attr_run(w, highlight, width);
        const int key = key_get();
        int next      = cur;
        if (key == edit_keys.PICK_PREV_KEY) {
            if (cur == 1) {
                if (border) {
                    beep();
                } else {
                    next = count;
                }
            } else {
                next = cur - 1;
            }
        } else if (key == edit_keys.PICK_NEXT_KEY) {
            if (cur == count) {
                if (border) {
                    beep();
                } else {
                    next = 1;
                }
            } else {
                next = cur + 1;
            }
        } else if (key == edit_keys.PICK_PAGE_DOWN_KEY) {
            if (cur == count) {
                beep();
            } else {
                next = cur + page < count ? cur + page : count;
            }
        } else if (key == edit_keys.PICK_PAGE_UP_KEY) {
            if (cur == 1) {
                beep();
            } else {
                next = cur - page > 1 ? cur - page : 1;
            }
        } else if (key == KEY_ENTER) {
            result = cur;
            break;
        } else if (key == edit_keys.PREV_FIELD_KEY) {
            result = PICK_RESULT_PREV;
            break;
        } else if (key == edit_keys.NEXT_FIELD_KEY) {
            result = PICK_RESULT_NEXT;
            break;
        } else if (key == edit_keys.ABANDON_KEY) {
            result = PICK_RESULT_ABANDON;
            break;
        } else if (!g_kbd.extended_key) {
            key_push(key);
            result = PICK_RESULT_TYPED;
            break;
        }
        if (next != cur) {
            win_set_cursor(w, cur - 1, 0);
            win_set_attr_run(w, plain, width);
            cur = next;
            if (item_out != nullptr) {
                *item_out = entry(list, cur);
            }
        }
    }

    // 5.
    win_close(w);
    if (home > 0 && home != w && win_get_flags(home) != -1) {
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
