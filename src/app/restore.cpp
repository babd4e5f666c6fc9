// Loading a previous picture: the plot-type question, the file-name question until a file is
// accepted or none is named, then the picture in the mode its size and the answer give.
// Window positions are (row, col) inside the dialog window.
#include <cstdio>
#include <vector>

#include "app/app.h"
#include "console/console.h"
#include "forms/forms.h"
#include "graphics/graphics.h"
#include "machine/pc.h"
#include "windows/windows.h"

namespace {

// The mode a picture file of `bytes` bytes is shown in: of the modes of its geometry, the EGA one
// for an EGA plot and the CGA one otherwise, or the only one (640 x 350 is EGA alone); nullptr
// when no mode has a picture of that size.
const PcVideoMode* picture_mode(int64_t bytes, bool ega) {
    const PcVideoMode* found = nullptr;
    for (const PcVideoMode& m : PC_VIDEO_MODES) {
        if (!pc_is_plot_mode(m) || pic_file_bytes(m) != bytes) continue;
        if (found == nullptr || m.ega == ega) found = &m;
    }
    return found;
}

void load_error(const char* format, const std::string& name) {
    char text[BUF_LEN + 40];
    std::snprintf(text, sizeof text, format, name.c_str());
    g_app_win.WNO2 = app_open_window(
        20, 24, "Error Message", WA_EXPLODE | WA_BOX_SINGLE | WA_SCROLL | WA_CURSOR | WA_SHOWN | WA_BORDER, 5,
        "restore_picture():  Error opening error message window\n");
    win_print_at(0, 0, text);
    pc_pause_us(APP_LOAD_PAUSE_US);
    win_close(g_app_win.WNO2);
    win_select(g_app_win.WNO1);
}

constexpr const char* OPEN_ERROR = "Error opening filename (%s)";
constexpr const char* SIZE_ERROR = "Improper filesize for file (%s)";

}  // namespace

void restore_picture(void) {
    g_plot.BLANK_COL = 0;
    g_app_win.WNO1   = app_open_window(0, 24, "Restore Previous Plot",
                                       WA_EXPLODE | WA_BOX_DOUBLE | WA_CURSOR | WA_SHOWN | WA_BORDER, 24,
                                       "restore_picture():  Error opening restore main window\n");
    win_clear();

    g_app_win.WNO2 =
        app_open_window(8, 12, "Plot Type", WA_EXPLODE | WA_BOX_SINGLE | WA_CURSOR | WA_SHOWN | WA_BORDER, 10,
                        "restore_picture():  Error opening PLOT TYPE window\n");
    win_select(g_app_win.WNO2);
    char answer[BUF_LEN];
    str_blank(answer, BUF_LEN);
    say_get(0, 0, "Is this an EGA plot (Y or N)? ", answer, "A");
    read_fields();
    const bool ega = answer[0] == 'Y';
    win_close(g_app_win.WNO2);

    const PcVideoMode* mode = nullptr;
    std::vector<uint8_t> bytes;
    while (mode == nullptr) {
        g_app_win.WNO2 = app_open_window(6, 10, "Filename selection",
                                         WA_EXPLODE | WA_BOX_SINGLE | WA_CURSOR | WA_SHOWN | WA_BORDER, 5,
                                         "restore_picture():  Error opening file name selection window\n");
        char name_buf[BUF_LEN];
        str_blank(name_buf, BUF_LEN);
        win_select(g_app_win.WNO2);
        say_get(1, 0, "Enter filename to load: ", name_buf, PIC_NAME_MASK);
        read_fields();
        win_close(g_app_win.WNO2);
        win_select(g_app_win.WNO1);

        // A name field left untouched (or abandoned) names no file: back to the menu.
        PicName name{PIC_NAME_NONE, std::string()};
        if (!str_is_blank(name_buf)) {
            name = pic_name_parse(name_buf);
        }
        if (name.status == PIC_NAME_NONE) {
            win_close(g_app_win.WNO1);
            return;
        }
        if (name.status == PIC_NAME_INVALID) {
            load_error(OPEN_ERROR, name.name);
            continue;
        }
        // DOS names ignore case: the file is the one whose name equals the typed one in any case.
        std::string stored;
        bool is_dir  = false;
        int64_t size = 0;
        if (!pic_name_find(name.name, &stored, &is_dir)) {
            stored = name.name;  // a directory that cannot be listed: the status query decides
        }
        if (is_dir || g_pc.files->stat(stored.c_str(), &size) != 0) {
            load_error(OPEN_ERROR, name.name);
            continue;
        }
        const PcVideoMode* found = picture_mode(size, ega);
        if (found == nullptr) {
            load_error(SIZE_ERROR, name.name);
            continue;
        }
        // The whole file is read and checked before the mode is set, so no half picture is drawn.
        bytes.clear();
        if (pic_read(stored.c_str(), &bytes) != 0 || static_cast<int64_t>(bytes.size()) != size) {
            load_error(OPEN_ERROR, name.name);
            continue;
        }
        mode = found;
    }

    g_plot.LAST_COL    = static_cast<int16_t>(mode->columns - 1);
    g_video.VIDEO_MODE = mode->number;
    g_video.PALETTE    = 1;
    g_video.BACKGROUND = 0;
    plot_enter_mode();
    pic_draw(bytes.data(), bytes.size());
    view_picture(mode->rows - 1);
    gfx_set_mode(g_video.SAVED_MODE);
    win_close(g_app_win.WNO1);
}
