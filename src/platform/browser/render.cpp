// The machine's screen as the page shows it. (Placeholder until the shared renderer lands.)
#include "platform/browser/browser.h"
#include "platform/browser/private/bridge.h"
#include "platform/colours.h"

// Looks up each plane pixel in the current mode's colours and writes it as four bytes, so `rgba`
// must hold 4 * BROWSER_FRAME_WIDTH * BROWSER_FRAME_HEIGHT bytes.
void browser_render_frame(uint8_t* rgba) {
    uint8_t pc[16];
    pc_mode_colours(g_pc.video_mode, g_pc.cga_palette, g_pc.cga_background, pc);
    const int w = pc_plane_width(), h = pc_plane_height();
    for (int y = 0; y < BROWSER_FRAME_HEIGHT; ++y) {
        for (int x = 0; x < BROWSER_FRAME_WIDTH; ++x) {
            uint8_t* p = rgba + 4 * (size_t(y) * BROWSER_FRAME_WIDTH + x);
            PcRgb c    = {0, 0, 0};
            // Dots outside a smaller plane stay black. In the CGA mode with palette 1, value 2
            // becomes colour 5, magenta (AA, 00, AA).
            if (x < w && y < h) c = PC_RGBI[pc[g_pc.plane[y][x] & 15]];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
        }
    }
}
