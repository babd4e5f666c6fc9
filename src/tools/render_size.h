// mavrelon-render --size: a picture of any size as a PNG, of the plane, step counts and colour
// rule of the plot, computed in bands of rows on the fast engine and written row by row, so that
// memory stays far below the picture's size. Pixel (column, row) of the W x H picture is the
// plot's pixel of the same indexes in a plot of H_RES = W and V_RES = H: column * step + min,
// rows counted from the bottom; the PNG's top row is the last row.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "tools/render_options.h"

// Results of render_size.
constexpr int RENDER_SIZE_DONE      = 0;   // the PNG is written
constexpr int RENDER_SIZE_FAILED    = -1;  // *error says why; no file was left
constexpr int RENDER_SIZE_CANCELLED = 1;   // *cancel turned true; no file was left

// render_size.cpp
// Renders the picture of `options` (width x height, supersample, palette, background, threads)
// into options.png: written to a new file beside it and renamed over it only when complete, so
// that a failure or a cancel leaves no partial file. `cancel` (may be null) is looked at while
// the picture is computed; a signal handler may set it. A progress bar goes to standard error
// when that is a terminal and the render takes longer than about half a second, unless quiet.
int render_size(const RenderOptions& options, const std::atomic<bool>* cancel, std::string* error);

// The progress bar's line after `rows_done` of `rows` rows in `seconds` (no line end).
std::string render_size_progress_line(int rows_done, int rows, double seconds);

// The sRGB coding the supersampled colours are averaged through: the linear light of an 8-bit
// sRGB value, and the nearest 8-bit value of a linear light from 0 to 1 (which gives every
// 8-bit value back from its own light exactly).
double render_size_linear(uint8_t srgb);
uint8_t render_size_srgb(double linear);
