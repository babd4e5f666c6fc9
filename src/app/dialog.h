// What the application's dialogs use of the form input: a prompt with a field queued behind it,
// and the read that edits the queued fields together.
#pragma once

#if __has_include("forms/forms.h")
#include "forms/forms.h"
#else
int say_get(int row, int col, const char* prompt, char* buffer, const char* mask);
int read_fields(void);
#endif
