// Where the window opens in the usable area of its display, with and without a window manager's
// frame around it.
#include <gtest/gtest.h>

#include "ui/shell/shell.hpp"

using namespace corvane;
using shell::FrameExtents;
using shell::ScreenRect;

// A window that fits is centred, for example (1920 − 1600) / 2 = 160. One that does not fit is
// clamped to the usable area minus its frame. A size of zero or less becomes 1x1 in the middle:
// (1280 − 1) / 2 = 639 in integers.
TEST(WindowPlacement, KeptWhereItFitsFrameAndAllOtherwiseMadeToFitOnTheArea) {
    struct Case {
        const char* what;
        int w, h;
        ScreenRect usable;
        FrameExtents frame;
        ScreenRect want;
    };
    const FrameExtents title_bar{30, 0, 0, 0};
    // The first extent is the top. For the framed case this gives x 4, y 28, 1280 − 8 = 1272 wide
    // and 720 − 28 − 4 = 688 tall.
    const FrameExtents frame{28, 4, 4, 4};
    // The frame is centred together with the window: (720 − 630) / 2 = 45, and adding the 30-pixel
    // bar gives y 75.
    const Case cases[] = {
        {"fits: centred", 1600, 800, {0, 0, 1920, 1080}, {}, {160, 140, 1600, 800}},
        {"fits exactly", 1366, 768, {0, 0, 1366, 768}, {}, {0, 0, 1366, 768}},
        {"too large both ways", 1600, 800, {0, 0, 1366, 768}, {}, {0, 0, 1366, 768}},
        {"too tall only", 1000, 800, {0, 0, 1280, 720}, {}, {140, 0, 1000, 720}},
        {"a panel at the top takes room", 1600, 800, {0, 27, 1280, 693}, {}, {0, 27, 1280, 693}},
        {"the title bar stays on the screen", 1600, 800, {0, 0, 1280, 720}, title_bar, {0, 30, 1280, 690}},
        {"a frame on every side", 1600, 800, {0, 0, 1280, 720}, frame, {4, 28, 1272, 688}},
        {"fits with its frame", 800, 600, {0, 0, 1280, 720}, title_bar, {240, 75, 800, 600}},
        {"a second display to the right", 1600, 800, {1920, 0, 1366, 768}, {}, {1920, 0, 1366, 768}},
        {"no size asked for", 0, -5, {0, 0, 1280, 720}, {}, {639, 359, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScreenRect r = shell::place_window(c.w, c.h, c.usable, c.frame);
        EXPECT_EQ(r, c.want) << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
}
