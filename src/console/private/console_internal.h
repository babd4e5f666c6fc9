// Between the files of the console: the resets each of them owns.
#pragma once

void edit_keys_reset(void);
void screen_access_reset(void);
