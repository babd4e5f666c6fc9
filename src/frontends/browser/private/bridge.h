// Inside the browser front end: the calls between the program and the page's script, and the
// pieces the front end's files share. The page's functions live on the page's own object
// (Module.mavrelon*, set by page.js or a test's driver); every call reaches them on the page's
// thread, also from the program's worker when there are worker threads.
#pragma once

#include <cstdint>

// bridge.cpp
// The frame (width x height dots of red, green, blue, 255) of which the page is to take the box
// x, y, w, h. Returns once the page has drawn it when `wait_drawn` (or without worker threads);
// else once the box is the page's to draw, the program going on meanwhile.
void bridge_frame(const uint8_t* rgba, int width, int height, int x, int y, int w, int h, bool wait_drawn);
// Returns once the page has drawn every frame sent (the other calls below do this first, so that
// the page shows what it is told in the order the program told it).
void bridge_frames_drawn(void);
void bridge_bell(void);
void bridge_stop(const char* last_words_utf8);  // the program ended: its last words (then
                                                // bridge_exit, browser.h, its status)
void bridge_storage_changed(void);              // a file was written, renamed or removed
// One thread only: hands control to the page until bridge_wake or `ms` milliseconds (-1: no
// limit; 0: the page runs its pending events and paints, then the program goes on).
void bridge_wait(int ms);
void bridge_wake(void);  // ends a bridge_wait early (a key, a restart)
