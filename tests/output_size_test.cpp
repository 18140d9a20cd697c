// An output's scale as the view's surface reads it where the compositor tells no fraction: the
// current mode's pixels per logical pixel.
#include <gtest/gtest.h>
#include <wayland-client-protocol.h>

#include <vector>

#include "platform/wayland_outputs.h"

namespace kelmora {
namespace {

struct Mode {
    std::uint32_t flags;
    int width, height;
};

struct ScaleCase {
    const char* name;
    std::vector<Mode> modes;  // as the output lists them
    int logicalWidth, logicalHeight;
    int wholeScale;  // wl_output.scale; 0 for none told
    double scale;
};

constexpr std::uint32_t CURRENT = WL_OUTPUT_MODE_CURRENT;

// The current mode is the one in use, wherever the output lists it among the others; the
// logical size as compositors tell it, truncated or rounded, and the whole scale beside it.
const ScaleCase SCALE_CASES[] = {
    {"1.5", {{CURRENT | WL_OUTPUT_MODE_PREFERRED, 2880, 1800}}, 1920, 1200, 2, 1.5},
    {"1.25", {{CURRENT, 1920, 1080}}, 1536, 864, 2, 1.25},
    {"turned", {{CURRENT, 1800, 2880}}, 1200, 1920, 2, 1.5},
    {"other modes listed after the current one",
     {{CURRENT, 2880, 1800}, {0, 1920, 1080}, {WL_OUTPUT_MODE_PREFERRED, 1280, 720}},
     1920,
     1200,
     2,
     1.5},
    {"other modes listed before the current one",
     {{0, 3840, 2160}, {CURRENT, 2400, 1350}},
     1920,
     1080,
     2,
     1.25},
    {"whole, the logical size truncated (wlroots)", {{CURRENT, 1280, 800}}, 426, 266, 3, 3},
    {"whole, the logical size rounded", {{CURRENT, 1280, 800}}, 427, 267, 3, 3},
    {"whole, no whole scale told", {{CURRENT, 3840, 2160}}, 1920, 1080, 0, 2},
    {"laid out in device pixels (mutter without framebuffer scaling)",
     {{CURRENT, 1920, 1080}},
     1920,
     1080,
     2,
     2},
    {"1, laid out either way", {{CURRENT, 1920, 1080}}, 1920, 1080, 1, 1},
    {"1.5, truncated: 853.3 x 533.3", {{CURRENT, 1280, 800}}, 853, 533, 2, 1.5},
    {"1.25, rounded: 1092.8 x 655.2", {{CURRENT, 1366, 819}}, 1093, 655, 2, 1.25},
    {"1.75, truncated: 1097.1 x 617.1", {{CURRENT, 1920, 1080}}, 1097, 617, 2, 1.75},
    {"1.05 (126 / 120), truncated: 1828.6 x 1028.6", {{CURRENT, 1920, 1080}}, 1828, 1028, 2, 1.05},
    {"a whole scale that does not fit is a fraction's", {{CURRENT, 1920, 1080}}, 1280, 720, 1, 1.5},
    {"no current mode yet", {{WL_OUTPUT_MODE_PREFERRED, 3840, 2160}}, 1920, 1080, 2, 0},
    {"no logical size yet", {{CURRENT, 3840, 2160}}, 0, 0, 2, 0},
};

TEST(OutputSize, ScaleIsTheCurrentModeOverTheLogicalSize) {
    for (const ScaleCase& c : SCALE_CASES) {
        OutputSize size;
        for (const Mode& mode : c.modes) size.Mode(mode.flags, mode.width, mode.height);
        size.Logical(c.logicalWidth, c.logicalHeight);
        size.wholeScale = c.wholeScale;
        EXPECT_DOUBLE_EQ(size.Scale(), c.scale) << c.name;
    }
}

}  // namespace
}  // namespace kelmora
