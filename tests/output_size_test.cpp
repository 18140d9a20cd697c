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
    double scale;
};

// The current mode is the one in use, wherever the output lists it among the others.
const ScaleCase SCALE_CASES[] = {
    {"1.5", {{WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, 2880, 1800}}, 1920, 1200, 1.5},
    {"1.25", {{WL_OUTPUT_MODE_CURRENT, 1920, 1080}}, 1536, 864, 1.25},
    {"turned", {{WL_OUTPUT_MODE_CURRENT, 1800, 2880}}, 1200, 1920, 1.5},
    {"other modes listed after the current one",
     {{WL_OUTPUT_MODE_CURRENT, 2880, 1800}, {0, 1920, 1080}, {WL_OUTPUT_MODE_PREFERRED, 1280, 720}},
     1920,
     1200,
     1.5},
    {"other modes listed before the current one",
     {{0, 3840, 2160}, {WL_OUTPUT_MODE_CURRENT, 2400, 1350}},
     1920,
     1080,
     1.25},
    {"no current mode yet", {{WL_OUTPUT_MODE_PREFERRED, 3840, 2160}}, 1920, 1080, 0},
    {"no logical size yet", {{WL_OUTPUT_MODE_CURRENT, 3840, 2160}}, 0, 0, 0},
};

TEST(OutputSize, ScaleIsTheCurrentModeOverTheLogicalSize) {
    for (const ScaleCase& c : SCALE_CASES) {
        OutputSize size;
        for (const Mode& mode : c.modes) size.Mode(mode.flags, mode.width, mode.height);
        size.Logical(c.logicalWidth, c.logicalHeight);
        EXPECT_DOUBLE_EQ(size.Scale(), c.scale) << c.name;
    }
}

}  // namespace
}  // namespace kelmora
