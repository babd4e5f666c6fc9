// The plotting thread's side of a fast picture: it draws finished columns in order, left to
// right and each bottom to top, with the key check the reference makes after every column.
#pragma once

#include "engine/private/engine_internal.h"

// The most finished columns the plotting thread draws in one go.
constexpr int ENGINE_DRAW_RUN = 32;

// On lines of its own: it changes with every column drawn, while the workers read the job
// beside it.
struct alignas(64) EnginePlotter {
    const EngineJob* job = nullptr;
    uint8_t* block       = nullptr;  // job->rows rows of ENGINE_DRAW_RUN dots: a run as rows
    int16_t top_row      = 0;        // screen row of picture row 0
    int next             = 0;        // next column to draw
    bool ended           = false;    // a key ended the picture
    int result           = 0;        // what the reference returns
    int last_column      = -1;       // last column drawn
};

// Draws every finished column that is next in line, each with the key check after it. Called
// by the plotting thread's kernel as its progress hook (context: the EnginePlotter) and while it
// waits for the columns the others compute.
void engine_draw_ready(void* context);
