// The set-up dialogs of a plot: degree, region (and for a Julia set the constant), M and K, and
// the graphics mode, each step repeated until the user confirms it. Window positions are
// (row, col) inside the dialog window; the set-up window stays behind them all in WNO1.
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "console/console.h"
#include "forms/forms.h"
#include "windows/windows.h"

namespace {

constexpr const char* REAL_MASK = "-#,###.##########";

// Opens a dialog window into WNO2 and selects it; a window that cannot be opened ends the program.
void open_dialog(int top, int bottom, const char* title, int attrs, int virt_rows, const char* failure) {
    // WNO2 is the one slot for the current dialog. Each step closes its window before it opens the
    // next, since a second open would overwrite the number needed to close the first.
    g_app_win.WNO2 = app_open_window(top, bottom, title, attrs, virt_rows, failure);
    win_select(g_app_win.WNO2);
}

// The Y/N question at `row` of the open confirmation window; leaves the window open. True for Y.
bool answered_yes(int row, const char* question) {
    char answer[BUF_LEN];
    // Starts the field blank, so a question left unanswered does not read as Y.
    str_blank(answer, BUF_LEN);
    say_get(row, 0, question, answer, "A");
    read_fields();
    // Only a capital Y in the first position counts as yes. Anything else is a no, which makes the
    // calling step ask for its values again.
    return answer[0] == 'Y';
}

// The Y/N question at `row` of the open confirmation window; closes the window. True for Y.
bool confirmed(int row, const char* question) {
    const bool yes = answered_yes(row, question);
    win_close(g_app_win.WNO2);
    return yes;
}

constexpr const char* CONFIRM_TITLE = "Confirm (Y/N)";
constexpr const char* IS_CORRECT    = "Is this correct (Y or N)? ";
constexpr const char* ARE_CORRECT   = "Are these correct (Y or N)? ";

// Returns only with a confirmed DEGREE from PLOT_MIN_DEGREE to PLOT_MAX_DEGREE. Each round
// overwrites g_plot.DEGREE before it is checked, so the field can hold a rejected value while the
// loop runs.
void degree_step(void) {
    for (;;) {
        open_dialog(5, 9, "Polynomial Degree Selection",
                    WA_EXPLODE | WA_BOX_SINGLE | WA_SCROLL | WA_CURSOR | WA_SHOWN | WA_BORDER, 24,
                    "set_plot():  Error opening Degree Selection window (WNO2)\n");
        win_clear();
        char buffer[BUF_LEN];
        str_blank(buffer, BUF_LEN);
        char prompt[BUF_LEN];
        std::snprintf(prompt, sizeof prompt, "What degree is the polynomial (%d-%d)? ", PLOT_MIN_DEGREE,
                      PLOT_MAX_DEGREE);
        say_get(1, 0, prompt, buffer, "##");
        read_fields();
        win_close(g_app_win.WNO2);
        // atoi gives 0 for text without a number, so an empty entry falls below the minimum and is
        // asked again.
        g_plot.DEGREE = static_cast<int16_t>(std::atoi(buffer));
        // The two-digit mask still admits values such as 1 or 51. They must not get past here,
        // because the term tables end at index 50. The question simply reappears, without a
        // message.
        if (g_plot.DEGREE < PLOT_MIN_DEGREE || g_plot.DEGREE > PLOT_MAX_DEGREE) {
            continue;
        }
        open_dialog(5, 11, CONFIRM_TITLE,
                    WA_EXPLODE | WA_BOX_DOUBLE | WA_SCROLL | WA_CURSOR | WA_SHOWN | WA_BORDER, 3,
                    "set_plot():  Error opening confirmation window.\n");
        char line[BUF_LEN];
        std::snprintf(line, sizeof line, "Feedback polynomial is F(z)= z^%d + c.", g_plot.DEGREE);
        win_print_at(0, 0, line);
        if (confirmed(2, IS_CORRECT)) {
            return;
        }
    }
}

// Four plane limits: entry window, then the confirmation of the four values.
struct LimitsDialog {
    const char* entry_title;
    const char* entry_failure;
    // Same order as the `out` pointers of limits_step: minimum and maximum of the horizontal axis,
    // then of the vertical one. Prompts, formats and pointers are matched by index alone.
    const char* prompts[4];
    const char* confirm_failure;
    const char* heading;
    // Each is used as the snprintf format for a single double, so each must hold exactly one
    // floating-point conversion.
    const char* formats[4];
};

// Used for a Julia set, whose plane is X and Y.
constexpr LimitsDialog XY_LIMITS = {
    "X, Y Maximum and Minimum Selection",
    "set_plot():  Error opening X, Y Max & Min Selection window (WNO2)\n",
    {"Enter X_MIN: ", "Enter X_MAX: ", "Enter Y_MIN: ", "Enter Y_MAX: "},
    "set_plot():  Error opening X, Y Limits confirm window\n",
    "The following are the X and Y limits chosen:",
    {"              X_MIN = %-15.10lf", "              X_MAX = %-15.10lf", "              Y_MIN = %-15.10lf",
     "              Y_MAX = %-15.10lf"},
};

// Used for a Mandelbrot set, whose plane is P and Q.
constexpr LimitsDialog PQ_LIMITS = {
    "P, Q Maximum and Minimum Selection",
    "set_plot():  Error opening P, Q Max & Min Selection window (WNO2)\n",
    {"Enter P_MIN: ", "Enter P_MAX: ", "Enter Q_MIN: ", "Enter Q_MAX: "},
    "set_plot():  Error opening P, Q Limits confirm window\n",
    "The following are the P and Q limits chosen:",
    {"              P_MIN = %-15.10lf", "              P_MAX = %-15.10lf", "              Q_MIN = %-15.10lf",
     "              Q_MAX = %-15.10lf"},
};

// Asks for four limits until confirmed; `out` in the order minimum, maximum of x, then of y.
void limits_step(const LimitsDialog& d, double* const out[4]) {
    for (;;) {
        open_dialog(6, 16, d.entry_title,
                    WA_EXPLODE | WA_BOX_SINGLE | WA_SCROLL | WA_CURSOR | WA_SHOWN | WA_BORDER, 24,
                    d.entry_failure);
        win_clear();
        char buffers[4][BUF_LEN];
        // The four fields go on rows 1, 3, 5 and 7. Their buffers are converted only after the
        // single read_fields call below, so they have to stay in scope until then.
        for (int i = 0; i < 4; ++i) {
            str_blank(buffers[i], BUF_LEN);
            say_get(1 + 2 * i, 0, d.prompts[i], buffers[i], REAL_MASK);
        }
        read_fields();
        // Writes straight through to the settings, before the user has confirmed. After a no the
        // values stay there until the next round replaces them. Text without a number becomes 0.0.
        for (int i = 0; i < 4; ++i) {
            *out[i] = std::atof(buffers[i]);
        }
        win_close(g_app_win.WNO2);

        open_dialog(5, 17, CONFIRM_TITLE,
                    WA_EXPLODE | WA_BOX_SINGLE | WA_SCROLL | WA_CURSOR | WA_SHOWN | WA_BORDER, 20,
                    d.confirm_failure);
        win_hold();
        win_print_at(0, 0, d.heading);
        // The values confirmed are the converted ones, not the typed text: an entry of -0.5 is
        // shown as -0.5000000000. They take rows 2 to 8, which leaves row 10 for the question.
        for (int i = 0; i < 4; ++i) {
            char line[BUF_LEN + 40];
            std::snprintf(line, sizeof line, d.formats[i], *out[i]);
            win_print_at(2 + 2 * i, 0, line);
        }
        win_release();
        if (confirmed(10, ARE_CORRECT)) {
            return;
        }
    }
}

// Asked for a Julia set only: there P and Q are one fixed constant, while for a Mandelbrot set
// they are the axes of the plane and need limits instead.
void constant_step(void) {
    for (;;) {
        open_dialog(7, 13, "P and Q Parameters Selection",
                    WA_EXPLODE | WA_BOX_SINGLE | WA_SCROLL | WA_CURSOR | WA_SHOWN | WA_BORDER, 24,
                    "set_plot():  Error opening P & Q Selection window (WNO2)\n");
        win_clear();
        win_print_at(0, 0, "For the complex value C = P + iQ");
        char p_buf[BUF_LEN];
        char q_buf[BUF_LEN];
        str_blank(p_buf, BUF_LEN);
        say_get(2, 0, "        Enter P: ", p_buf, REAL_MASK);
        str_blank(q_buf, BUF_LEN);
        say_get(4, 0, "        Enter Q: ", q_buf, REAL_MASK);
        read_fields();
        // As with the limits, the settings are written before the confirmation and written again
        // if the user says no.
        g_plot.P = std::atof(p_buf);
        g_plot.Q = std::atof(q_buf);
        win_close(g_app_win.WNO2);

        open_dialog(5, 17, CONFIRM_TITLE,
                    WA_EXPLODE | WA_BOX_SINGLE | WA_SCROLL | WA_CURSOR | WA_SHOWN | WA_BORDER, 20,
                    "set_plot():  Error opening P, Q value confirm window\n");
        win_hold();
        win_print_at(0, 0, "For the equation C = P + iQ the values are:");
        char line[BUF_LEN + 40];
        std::snprintf(line, sizeof line, "          P = %-15.10lf", g_plot.P);
        win_print_at(2, 0, line);
        std::snprintf(line, sizeof line, "          Q = %-15.10lf", g_plot.Q);
        win_print_at(4, 0, line);
        win_release();
        if (confirmed(6, ARE_CORRECT)) {
            return;
        }
    }
}

void escape_step(void) {
    for (;;) {
        // This window is not cleared: it is always opened fresh.
        open_dialog(5, 13, "M & K parameter selection",
                    WA_EXPLODE | WA_BOX_SINGLE | WA_SCROLL | WA_CURSOR | WA_SHOWN | WA_BORDER, 10,
                    "set_plot():  Error opening M & K parameter selection window\n");
        char m_buf[BUF_LEN];
        char k_buf[BUF_LEN];
        str_blank(m_buf, BUF_LEN);
        // The mask has four digit places, so the value fits the 16-bit setting.
        say_get(0, 0, "Enter integer value for parameter M (suggest 100): ", m_buf, "#,###");
        win_print_at(2, 0, "Enter integer number of colors K to use,");
        str_blank(k_buf, BUF_LEN);
        // Four digit places also keep K to 9,999 at most, the largest the orbit tables take:
        // points 0 to 9,999 fill all ORBIT_POINTS entries.
        say_get(3, 0, "  (suggest 200 even on CGA or EGA): ", k_buf, "#,###");
        read_fields();
        g_plot.M = static_cast<int16_t>(std::atoi(m_buf));
        // Despite the prompt, K is the iteration limit and not a count of screen colours.
        // plot_colour folds the step count into the colours of the mode: with K = 200 in mode 4,
        // an orbit stopped after 7 steps gets 7 % 3 + 1 = 2, and one that reaches 200 gets 0.
        g_plot.K = static_cast<int16_t>(std::atoi(k_buf));
        win_close(g_app_win.WNO2);

        open_dialog(5, 13, CONFIRM_TITLE,
                    WA_EXPLODE | WA_BOX_SINGLE | WA_SCROLL | WA_CURSOR | WA_SHOWN | WA_BORDER, 10,
                    "set_plot():  Error opening M & K confirmation window.\n");
        win_hold();
        win_print_at(0, 0, "The values for M and K are:");
        char line[BUF_LEN];
        std::snprintf(line, sizeof line, "     M = %-4d", g_plot.M);
        win_print_at(2, 0, line);
        std::snprintf(line, sizeof line, "     K = %-4d", g_plot.K);
        win_print_at(4, 0, line);
        win_release();
        if (confirmed(6, IS_CORRECT)) {
            return;
        }
    }
}

// The last step, and the one that fixes the picture size. `frac_mode` does not affect the dialog;
// it is only passed on to the prefetch.
void mode_step(int frac_mode) {
    for (;;) {
        open_dialog(4, 21, "Graphics Mode Selection",
                    WA_EXPLODE | WA_BOX_SINGLE | WA_SCROLL | WA_CURSOR | WA_SHOWN | WA_BORDER, 24,
                    "set_plot:  Error opening Mode Selection window\n");
        win_hold();
        win_print_at(0, 0, "Which graphics mode do you wish:");
        // The choices are printed on every second row from row 2. Five of them end at row 10, just
        // above the question on row 12, whose text also spells out 1 to 5, so a change of
        // PC_PLOT_MODE_COUNT affects both.
        for (int choice = 1; choice <= PC_PLOT_MODE_COUNT; ++choice) {
            char line[BUF_LEN];
            std::snprintf(line, sizeof line, "        %d = %s", choice,
                          pc_plot_mode_choice(choice)->setup_line);
            win_print_at(2 * choice, 0, line);
        }
        win_release();
        char buffer[BUF_LEN];
        str_blank(buffer, BUF_LEN);
        say_get(12, 0, "  Enter your choice (1, 2, 3, 4 or 5): ", buffer, "#");
        read_fields();
        win_close(g_app_win.WNO2);

        // 0 marks that no mode is chosen. Clearing it first keeps a mode from an earlier round
        // from passing for this round's answer.
        g_video.VIDEO_MODE        = 0;
        int use_mode              = std::atoi(buffer);
        const PcVideoMode* chosen = pc_plot_mode_choice(use_mode);
        // Mode and resolution are set together, since the plane steps are worked out from H_RES
        // and V_RES. An unknown choice leaves the mode at 0, which is tested once the next window
        // is open.
        if (chosen != nullptr) {
            g_video.VIDEO_MODE = chosen->number;
            g_plot.H_RES       = chosen->columns;
            g_plot.V_RES       = chosen->rows;
        }

        open_dialog(8, 16, CONFIRM_TITLE,
                    WA_EXPLODE | WA_BOX_SINGLE | WA_SCROLL | WA_CURSOR | WA_SHOWN | WA_BORDER, 10,
                    "set_plot():  Error opening resolution confirmation window\n");
        win_hold();
        // Unlike a degree out of range, an invalid choice is not asked again but goes to
        // fatal_error. The message gives the mode (0 here), the number read and the text as typed.
        if (g_video.VIDEO_MODE == 0) {
            char message[2 * BUF_LEN + 64];
            std::snprintf(message, sizeof message, "Invalid USE_MODE assigned (%d) -- %d\n\"%s\"\n\n",
                          g_video.VIDEO_MODE, use_mode, buffer);
            fatal_error(message);
        }
        char line[BUF_LEN];
        std::snprintf(line, sizeof line, "This plot will be done in %d X %d resolution",
                      static_cast<int>(g_plot.H_RES), static_cast<int>(g_plot.V_RES));
        win_print_at(0, 0, line);
        if (chosen != nullptr && chosen->ega) {
            win_print_at(1, 0, "  (Requires EGA Card)");
        }
        win_release();
        // Uses answered_yes and not confirmed, because the window has to be still open when the
        // prefetch starts. After a no, nothing is started and the modes are offered again.
        const bool yes = answered_yes(3, IS_CORRECT);
        // With this Y every setting of the plot is final: the engine starts on the picture now,
        // off the screen, and computes while the window's closing effect plays.
        if (yes) compute_picture_prefetch(frac_mode);
        win_close(g_app_win.WNO2);
        if (yes) {
            return;
        }
    }
}

}  // namespace

// Runs the dialogs in a fixed order: the degree first, as the kernel warm-up depends on it, and
// the mode last, as its confirmation starts the picture from all the other settings. On return the
// settings and the video mode are filled in; the term tables are left to poly_setup in
// plot_compute.
void set_plot(int frac_mode) {
    g_plot.BLANK_COL = 0;
    const char* title =
        plot_is_julia(frac_mode) ? "SETUP for a Julia Set plot" : "SETUP for a Mandelbrot Set plot";
    g_app_win.WNO1 = app_open_window(
        0, 22, title, WA_EXPLODE | WA_BOX_SINGLE | WA_SCROLL | WA_CURSOR | WA_SHOWN | WA_BORDER, 24,
        "set_plot():  Error opening main selection(s) window (WNO1)\n");
    win_select(g_app_win.WNO1);

    degree_step();
    // The degree is final from here on, so the kernel can warm up in the background while the user
    // answers the remaining dialogs.
    compute_kernel_warm(frac_mode);
    // plot_is_julia would treat any other value as a Mandelbrot set, so both kinds are tested by
    // name and a stray value goes to fatal_error.
    if (frac_mode == FRAC_JULIA || frac_mode == FRAC_MANDELBROT) {
        const PlotPlane plane   = plot_plane(frac_mode);
        // The members of PlotPlane are references, so these are the addresses of the fields in
        // g_plot, X_MIN and so on for a Julia set or P_MIN and so on for a Mandelbrot set. What
        // limits_step stores lands directly in the settings.
        double* const limits[4] = {&plane.x_min, &plane.x_max, &plane.y_min, &plane.y_max};
        limits_step(plot_is_julia(frac_mode) ? XY_LIMITS : PQ_LIMITS, limits);
        if (plot_is_julia(frac_mode)) constant_step();
    } else {
        char message[BUF_LEN];
        std::snprintf(message, sizeof message, "set_plot():  Invalid FRAC_MODE value -- %d\n", frac_mode);
        fatal_error(message);
    }
    escape_step();
    mode_step(frac_mode);

    // Columns count from 0, so a width of 640 gives 639. This waits for mode_step, since H_RES can
    // change with each round there.
    g_plot.LAST_COL = static_cast<int16_t>(static_cast<int>(g_plot.H_RES) - 1);
    win_close(g_app_win.WNO1);
}
