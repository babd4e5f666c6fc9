// The page an 8-pin dot-matrix printer puts on paper for an ESC/P byte stream, as a bitmap.
// Page coordinates: dots (x, y) from the top left of the first page; x at 80 dots per inch
// (the 640 dots of a density-4 bit-image line span the 8-inch line), y at 72 dots per inch
// (one pin pitch), pages of 11 inches stacked one below the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int ESCP_DPI_X       = 80;
constexpr int ESCP_DPI_Y       = 72;
constexpr int ESCP_PAGE_WIDTH  = 640;  // 8 inches of printable line
constexpr int ESCP_PAGE_HEIGHT = 792;  // 11-inch continuous form
constexpr int ESCP_MAX_PAGES   = 16;   // a stream asking for more paper is cut off here

// The rendered paper: ESCP_PAGE_WIDTH x (pages * ESCP_PAGE_HEIGHT) dots, 1 = black dot.
struct EscpPaper {
    int width  = 0;
    int height = 0;
    int pages  = 0;
    std::vector<uint8_t> dots;  // row by row from the top of the first page
    // What the stream held, for the tool's report and for tests.
    size_t bytes_used    = 0;      // bytes taken by commands and data (the rest was cut short)
    bool truncated       = false;  // the stream ended inside a command or its data
    int unknown_commands = 0;      // ESC sequences not understood, skipped
    int image_lines      = 0;      // bit-image commands seen
};

// escp_render.cpp
// Renders `size` bytes of printer stream. A pure function of its input: any bytes at all give a
// page (at least one, at most ESCP_MAX_PAGES), never an error. Commands rendered: ESC "*" m
// (and ESC K, L, Y, Z) bit images, line spacing ESC "A" n, ESC "3" n, ESC "0", "1", "2", paper
// feed ESC "J" n, head moves ESC "$" and ESC "\\", ESC "@" reset, CR, LF (which also returns the
// head to the left margin), FF. Other commands are skipped with their parameters (ESC "C" page
// length among them: the form stays 11 inches); text characters are not drawn.
void escp_render(const uint8_t* data, size_t size, EscpPaper* paper);
