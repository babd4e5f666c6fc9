// One plot from the settings to the saved picture: the term tables, the graphics mode, the
// computation, the picture file, the viewing commands and the text mode again.
#include <cstdio>

#include "app/app.h"
#include "graphics/graphics.h"
#include "machine/pc.h"

void plot_enter_mode(void) {
    gfx_query_mode();
    gfx_set_mode(g_video.VIDEO_MODE);
    if (gfx_cga_colours()) {
        gfx_set_palette(g_video.PALETTE);
        gfx_set_background(g_video.BACKGROUND);
    }
}

int plot_compute(int frac_mode) {
    poly_setup(g_plot.DEGREE);
    g_plot.PIXEL_COLOR = 0;
    g_video.PALETTE    = 1;
    plot_enter_mode();
    return compute_picture(frac_mode);
}

void plot_header(int frac_mode, double limits[4], int16_t integers[3]) {
    const PlotPlane plane = plot_plane(frac_mode);
    limits[0]             = plane.x_min;
    limits[1]             = plane.x_max;
    limits[2]             = plane.y_min;
    limits[3]             = plane.y_max;
    integers[0]           = static_cast<int16_t>(g_plot.H_RES);
    integers[1]           = static_cast<int16_t>(g_plot.V_RES);
    integers[2]           = g_video.VIDEO_MODE;
}

void plot_fractal(const char* file_name, int frac_mode) {
    if (plot_compute(frac_mode) == 1) {
        gfx_set_mode(g_video.SAVED_MODE);  // ESC: nothing saved, no viewing
        return;
    }
    // The whole picture goes to the screen now rather than at the next frame or after the save,
    // whose durable write can take longer than the picture did. Nothing on the screen changes
    // before the save, so the file holds what is shown.
    pc_show_now();
    double limits[4];
    int16_t integers[3];
    plot_header(frac_mode, limits, integers);
    // A file whose name differs only in case is replaced rather than joined by a second one.
    std::string target = pic_name_for_save(file_name);
    if (pic_save(target.c_str(), limits, integers) != 0) {
        // The earlier file of that name, if any, is still intact; the user is told and views on.
        char text[128];
        std::snprintf(text, sizeof text, "Error writing picture file (%s)", target.c_str());
        app_error_message(text);
        gfx_clear_text_overlay();
    }
    view_picture(static_cast<int>(g_plot.V_RES - 1));
    gfx_set_mode(g_video.SAVED_MODE);
}
