// The reference computation: term tables, the evaluation of F, the escape and colour rules,
// pixel order and orientation, the key check between columns, and the state a plot leaves.
// Small plots (a few columns and rows of a real mode) keep the tests quick.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/plot.h"
#include "graphics/graphics.h"
#include "machine/pc.h"
#include "support/headless.h"

namespace {

class ComputeTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_reset_all();
        g_engine.engine = ENGINE_REFERENCE;
    }

    // A Mandelbrot plot of `columns` x `rows` pixels in the top-left corner of `mode`.
    static void mandelbrot(double p_min, double p_max, double q_min, double q_max, int columns, int rows,
                           int16_t m, int16_t k, int16_t mode = 13, int degree = 2) {
        g_plot.DEGREE = static_cast<int16_t>(degree);
        g_plot.P_MIN  = p_min;
        g_plot.P_MAX  = p_max;
        g_plot.Q_MIN  = q_min;
        g_plot.Q_MAX  = q_max;
        g_plot.H_RES  = columns;
        g_plot.V_RES  = rows;
        g_plot.M      = m;
        g_plot.K      = k;
        poly_setup(degree);
        g_video.VIDEO_MODE = mode;
        gfx_set_mode(mode);
    }

    // Colour on the screen at (x, y), y from the top.
    static int at(int x, int y) { return gfx_get_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y)); }
};

// Binomial coefficients from Pascal's triangle: an independent way to the same numbers.
int64_t pascal(int d, int i) {
    static int64_t rows[51][51];
    static bool ready = false;
    if (!ready) {
        for (int n = 0; n <= 50; ++n) {
            rows[n][0] = rows[n][n] = 1;
            for (int j = 1; j < n; ++j) rows[n][j] = rows[n - 1][j - 1] + rows[n - 1][j];
        }
        ready = true;
    }
    return rows[d][i];
}

TEST_F(ComputeTest, TermTablesOfTheWorkedDegrees) {
    struct Case {
        int degree;
        std::vector<int64_t> coef;
    };
    const Case cases[] = {
        {2, {1, 2, -1}},
        {3, {1, 3, -3, -1}},
        {5, {1, 5, -10, -10, 5, 1}},
    };
    for (const Case& c : cases) {
        poly_setup(c.degree);
        for (int i = 0; i <= c.degree; ++i) {
            EXPECT_EQ(g_poly.TERM_COEF[i], c.coef[i]) << "degree " << c.degree << " term " << i;
            EXPECT_EQ(g_poly.TERM_XEXP[i], c.degree - i) << "degree " << c.degree << " term " << i;
            EXPECT_EQ(g_poly.TERM_YEXP[i], i) << "degree " << c.degree << " term " << i;
        }
    }
    poly_setup(50);
    EXPECT_EQ(g_poly.TERM_COEF[24], 121548660036300);
    EXPECT_EQ(g_poly.TERM_COEF[25], 126410606437752);
    EXPECT_EQ(g_poly.TERM_COEF[26], -121548660036300);
}

TEST_F(ComputeTest, TermTablesAreSignedBinomialsForEveryDegree) {
    for (int d = 2; d <= 50; ++d) {
        poly_setup(d);
        for (int i = 0; i <= d; ++i) {
            int64_t sign = (i % 4 == 0 || i % 4 == 1) ? 1 : -1;
            ASSERT_EQ(g_poly.TERM_COEF[i], sign * pascal(d, i)) << "degree " << d << " term " << i;
            ASSERT_EQ(g_poly.TERM_XEXP[i], d - i) << "degree " << d << " term " << i;
            ASSERT_EQ(g_poly.TERM_YEXP[i], i) << "degree " << d << " term " << i;
        }
    }
}

TEST_F(ComputeTest, IpowMultipliesRepeatedly) {
    EXPECT_EQ(ipow(0.0, 0), 1.0);
    EXPECT_EQ(ipow(0.0, 3), 0.0);
    EXPECT_EQ(ipow(-2.0, 5), -32.0);
    EXPECT_EQ(ipow(1.5, 2), 2.25);
    // 0.1 * (0.1 * (0.1 * 1.0)), rounded after each step.
    double r = 1.0;
    for (int i = 0; i < 3; ++i) r = 0.1 * r;
    EXPECT_EQ(ipow(0.1, 3), r);
}

TEST_F(ComputeTest, WorkedPolynomialsForDegrees2To5) {
    // Dyadic values keep every product exact, so the closed forms must match bit for bit.
    struct Point {
        double x, y;
    };
    const Point points[] = {{1.5, -0.5}, {0.0, 2.0}, {-0.75, 0.0}, {0.25, 1.25}};
    g_plot.P             = 0.125;
    g_plot.Q             = -0.5;
    const double P = g_plot.P, Q = g_plot.Q;
    for (const Point& pt : points) {
        const double x = pt.x, y = pt.y;
        SCOPED_TRACE("x " + std::to_string(x) + " y " + std::to_string(y));
        g_plot.DEGREE = 2;
        poly_setup(2);
        EXPECT_EQ(poly_real(x, y), x * x - y * y + P);
        EXPECT_EQ(poly_imag(x, y), 2 * x * y + Q);
        g_plot.DEGREE = 3;
        poly_setup(3);
        EXPECT_EQ(poly_real(x, y), x * x * x - 3 * x * y * y + P);
        EXPECT_EQ(poly_imag(x, y), 3 * x * x * y - y * y * y + Q);
        g_plot.DEGREE = 5;
        poly_setup(5);
        const double x2 = x * x, y2 = y * y;
        EXPECT_EQ(poly_real(x, y), x2 * x2 * x - 10 * x2 * x * y2 + 5 * x * y2 * y2 + P);
        EXPECT_EQ(poly_imag(x, y), 5 * x2 * x2 * y - 10 * x2 * y2 * y + y2 * y2 * y + Q);
    }
}

TEST_F(ComputeTest, EvaluationOrderIsTermByTermInAscendingOrder) {
    // Inexact values: the sum must be formed exactly as the tables say, term after term.
    g_plot.DEGREE = 7;
    poly_setup(7);
    g_plot.P       = 0.3;
    g_plot.Q       = -0.7;
    const double x = 0.123456789, y = -0.987654321;
    double re = 0.0, im = 0.0;
    for (int i = 0; i <= 7; ++i) {
        double term            = (static_cast<double>(g_poly.TERM_COEF[i]) * ipow(x, 7 - i)) * ipow(y, i);
        (i % 2 == 0 ? re : im) = (i % 2 == 0 ? re : im) + term;
    }
    EXPECT_EQ(poly_real(x, y), g_plot.P + re);
    EXPECT_EQ(poly_imag(x, y), g_plot.Q + im);
}

TEST_F(ComputeTest, EscapeAndColourRules) {
    // Mandelbrot, 2 x 2 pixels over a single point c: equal bounds make both steps 0.
    struct Case {
        const char* what;
        double p, q;
        int16_t m, k, mode;
        int colour;
    };
    const Case cases[] = {
        {"c = 0 never escapes", 0.0, 0.0, 100, 200, 13, 0},
        {"|c|^2 > M escapes after the first step (EGA)", 3.0, 4.0, 24, 200, 13, 2},
        {"... mode 4", 3.0, 4.0, 24, 200, 4, 2},
        {"... mode 6", 3.0, 4.0, 24, 200, 6, 1},
        {"... mode 16", 3.0, 4.0, 24, 200, 16, 2},
        {"|z1|^2 == M is no escape: escapes at n = 2", 2.0, 0.0, 4, 200, 13, 3},
        {"... mode 4: 2 mod 3 + 1", 2.0, 0.0, 4, 200, 4, 3},
        {"n reaches K beyond the bound: colour 0", 3.0, 4.0, 24, 1, 13, 0},
        {"K of 0: one step, coloured as n = 1", 0.0, 0.0, 100, 0, 13, 2},
        {"K below 0: the same", 0.0, 0.0, 100, -7, 4, 2},
        {"c = 1/4 stays bounded: n = K gives colour 0", 0.25, 0.0, 100, 16, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_reset_all();
        g_engine.engine = ENGINE_REFERENCE;
        mandelbrot(c.p, c.p, c.q, c.q, 2, 2, c.m, c.k, c.mode);
        EXPECT_EQ(compute_picture(FRAC_MANDELBROT), 0);
        EXPECT_EQ(at(0, 0), c.colour);
    }
}

TEST_F(ComputeTest, ColourCyclesWithTheNumberOfSteps) {
    // c = 0.3 escapes slowly for d = 2; the colour of each mode follows its n.
    mandelbrot(0.3, 0.3, 0.0, 0.0, 2, 2, 100, 200, 13);
    compute_picture(FRAC_MANDELBROT);
    // Count the steps independently.
    double x = 0.0, y = 0.0;
    int n = 0;
    do {
        double nx = x * x - y * y + 0.3;
        double ny = 2 * x * y + 0.0;
        x         = nx;
        y         = ny;
        ++n;
    } while (!(x * x + y * y > 100) && n < 200);
    ASSERT_LT(n, 200);
    ASSERT_GT(n, 5);
    EXPECT_EQ(at(0, 0), n % 15 + 1);
    EXPECT_EQ(g_plot.PIXEL_COLOR, n % 15 + 1);
    test_reset_all();
    g_engine.engine = ENGINE_REFERENCE;
    mandelbrot(0.3, 0.3, 0.0, 0.0, 2, 2, 100, 200, 4);
    compute_picture(FRAC_MANDELBROT);
    EXPECT_EQ(at(0, 0), n % 3 + 1);
}

TEST_F(ComputeTest, BottomLeftIsTheMinimumCorner) {
    // 2 x 2 pixels: c = 0 (colour 0), c = 1 (n = 2), c = 2i and 1 + 2i (n = 1), with M = 1.
    mandelbrot(0.0, 1.0, 0.0, 2.0, 2, 2, 1, 10, 13);
    EXPECT_EQ(compute_picture(FRAC_MANDELBROT), 0);
    EXPECT_EQ(at(0, 1), 0) << "bottom left: (P_MIN, Q_MIN)";
    EXPECT_EQ(at(1, 1), 3) << "bottom right: (P_MAX, Q_MIN)";
    EXPECT_EQ(at(0, 0), 2) << "top left: (P_MIN, Q_MAX)";
    EXPECT_EQ(at(1, 0), 2) << "top right: (P_MAX, Q_MAX)";
    EXPECT_EQ(at(2, 0), 0) << "nothing drawn beyond the plot";
}

TEST_F(ComputeTest, JuliaMapsPixelsToTheRegionWithTheConstantFixed) {
    // z -> z^2 with c = 0: inside the unit circle stays (colour 0), outside escapes.
    g_plot.DEGREE = 2;
    poly_setup(2);
    g_plot.X_MIN       = -3.0;
    g_plot.X_MAX       = 0.0;
    g_plot.Y_MIN       = 0.0;
    g_plot.Y_MAX       = 3.0;
    g_plot.P           = 0.0;
    g_plot.Q           = 0.0;
    g_plot.H_RES       = 4;  // x = -3, -2, -1, 0
    g_plot.V_RES       = 4;  // y = 0, 1, 2, 3
    g_plot.M           = 4;
    g_plot.K           = 3;
    g_video.VIDEO_MODE = 14;
    gfx_set_mode(14);
    EXPECT_EQ(compute_picture(FRAC_JULIA), 0);
    EXPECT_EQ(g_plot.X_STEP, 1.0);
    EXPECT_EQ(g_plot.Y_STEP, 1.0);
    // Column 3 (x = 0): y = 0 and y = 1 stay bounded (|z| <= 1); y = 2 and 3 escape at once.
    EXPECT_EQ(at(3, 3), 0);  // (0, 0)
    EXPECT_EQ(at(3, 2), 0);  // (0, 1): z stays on the unit circle
    EXPECT_EQ(at(3, 1), 2);  // (0, 2): |z1|^2 = 16
    EXPECT_EQ(at(3, 0), 2);  // (0, 3)
    // Column 2 (x = -1), row 0 (y = 0): z = -1 -> 1 -> 1: bounded.
    EXPECT_EQ(at(2, 3), 0);
    // Column 0 (x = -3): escapes at the first step everywhere.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(at(0, y), 2) << "row " << y;
    // A Julia plot leaves the constant alone.
    EXPECT_EQ(g_plot.P, 0.0);
    EXPECT_EQ(g_plot.Q, 0.0);
}

TEST_F(ComputeTest, MandelbrotLeavesTheLastPixelsConstant) {
    mandelbrot(-2.0, 0.5, -1.25, 1.25, 7, 5, 100, 20, 13);
    compute_picture(FRAC_MANDELBROT);
    EXPECT_EQ(g_plot.P, (7 - 1) * g_plot.P_STEP + g_plot.P_MIN);
    EXPECT_EQ(g_plot.Q, (5 - 1) * g_plot.Q_STEP + g_plot.Q_MIN);
    EXPECT_EQ(g_plot.P_STEP, 2.5 / 6);
    EXPECT_EQ(g_plot.Q_STEP, 2.5 / 4);
}

TEST_F(ComputeTest, IterationLimitsAboveTheOldTablesAreServed) {
    const int16_t limits[] = {201, 9999, 32767};
    for (int16_t k : limits) {
        SCOPED_TRACE("K " + std::to_string(k));
        test_reset_all();
        g_engine.engine = ENGINE_REFERENCE;
        mandelbrot(0.0, 0.0, 0.0, 0.0, 2, 2, 100, k, 13);
        compute_picture(FRAC_MANDELBROT);
        EXPECT_EQ(at(0, 0), 0);
    }
    // An orbit that escapes late still gets its colour: c = 0.2501 escapes after about 300
    // steps, beyond the 200 the tables once held.
    test_reset_all();
    g_engine.engine = ENGINE_REFERENCE;
    mandelbrot(0.2501, 0.2501, 0.0, 0.0, 2, 2, 4, 9999, 13);
    compute_picture(FRAC_MANDELBROT);
    EXPECT_NE(at(0, 0), 0);
    EXPECT_GT(g_poly.ORBIT_X[250], 0.0) << "the orbit tables hold the points beyond 200";
}

// A 6 x 3 plot in which every pixel escapes at once (colour 2), over a screen pre-filled with
// colour 9, so that columns drawn and columns left alone can be told apart.
class KeyCheckTest : public ComputeTest {
protected:
    void SetUp() override {
        ComputeTest::SetUp();
        mandelbrot(10.0, 11.0, 10.0, 11.0, 6, 3, 4, 50, 13);
        for (int x = 0; x < 8; ++x) {
            for (int y = 0; y < 3; ++y) gfx_put_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y), 9);
        }
    }
    static int columns_drawn(void) {
        int drawn = 0;
        for (int x = 0; x < 6; ++x) {
            bool all = true, none = true;
            for (int y = 0; y < 3; ++y) {
                all  = all && at(x, y) == 2;
                none = none && at(x, y) == 9;
            }
            EXPECT_TRUE(all || none) << "column " << x << " drawn in part";
            if (all) drawn = x + 1;
        }
        return drawn;
    }
};

TEST_F(KeyCheckTest, EscapeEndsThePlotAfterTheColumnInHand) {
    test_keys({27});
    EXPECT_EQ(compute_picture(FRAC_MANDELBROT), 1);
    EXPECT_EQ(columns_drawn(), 1);
}

TEST_F(KeyCheckTest, QuitKeysStopAsIfAllColumnsWereDone) {
    const int keys[] = {'q', 'Q'};
    for (int key : keys) {
        SetUp();
        test_keys({'x', key});  // 'x' is dropped after column 0; the quit key ends after column 1
        EXPECT_EQ(compute_picture(FRAC_MANDELBROT), 0) << "key " << key;
        EXPECT_EQ(columns_drawn(), 2) << "key " << key;
        EXPECT_EQ(pc_keys_pending(), 0u);
    }
}

TEST_F(KeyCheckTest, OtherKeysAreReadAndDropped) {
    test_keys({'a', ' ', 256 + 59});  // an extended key is two bytes: two columns take them
    EXPECT_EQ(compute_picture(FRAC_MANDELBROT), 0);
    EXPECT_EQ(columns_drawn(), 6);
    EXPECT_EQ(pc_keys_pending(), 0u);
}

TEST_F(KeyCheckTest, KeysAreLookedAtOnlyBetweenColumns) {
    test_keys({'a', 'b', 'c', 'd', 'e', 'f', 'g', 27});
    EXPECT_EQ(compute_picture(FRAC_MANDELBROT), 0) << "one key per column: ESC is never reached";
    EXPECT_EQ(pc_keys_pending(), 2u);
}

}  // namespace
