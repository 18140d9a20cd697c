// What the view's own Wayland surface covers at each scale: a whole number of device pixels,
// never past the view, never less than a step short of it.
#include <gtest/gtest.h>

#include <numeric>

#include "platform/surface_size.h"

namespace kelmora {
namespace {

struct SizeCase {
    int viewWidth, viewHeight;
    double scale;
    SurfaceSize size;
};

// The sizes users reach on GNOME and KDE at 1.25 and 1.5 (restored, resized, maximised), and
// sway's whole 3.
const SizeCase SIZE_CASES[] = {
    {1144, 609, 1.5, {1144, 608, 1716, 912, 1, true}},
    {1001, 613, 1.5, {1000, 612, 1500, 918, 1, true}},
    {1203, 677, 1.25, {1200, 676, 1500, 845, 1, true}},
    {777, 333, 1.5, {776, 332, 1164, 498, 1, true}},
    {1536, 832, 1.25, {1536, 832, 1920, 1040, 1, true}},
    {394, 170, 3, {394, 170, 1182, 510, 3, false}},
    {641, 481, 1, {641, 481, 641, 481, 1, false}},
    {321, 241, 2, {321, 241, 642, 482, 2, false}},
    {19, 30, 1.05, {0, 20, 0, 21, 1, true}},  // narrower than a step: nothing to cover
};

TEST(SurfaceSize, SizesUsersReach) {
    for (const SizeCase& c : SIZE_CASES) {
        const SurfaceSize got = SurfaceSizeFor(c.viewWidth, c.viewHeight, c.scale);
        const auto at = testing::Message()
                        << c.viewWidth << "x" << c.viewHeight << " at " << c.scale;
        EXPECT_EQ(got.logicalWidth, c.size.logicalWidth) << at;
        EXPECT_EQ(got.logicalHeight, c.size.logicalHeight) << at;
        EXPECT_EQ(got.deviceWidth, c.size.deviceWidth) << at;
        EXPECT_EQ(got.deviceHeight, c.size.deviceHeight) << at;
        EXPECT_EQ(got.bufferScale, c.size.bufferScale) << at;
        EXPECT_EQ(got.viewport, c.size.viewport) << at;
    }
}

// At every size: the device size is exactly the logical size times the scale, the surface
// lies within the view, and what it leaves to the window is less than a step each way.
TEST(SurfaceSize, WholeDevicePixelsWithinTheViewAtEverySize) {
    const double SCALES[] = {1, 1.05, 1.1, 1.25, 1.5, 1.75, 2, 2.25, 2.5, 3};
    for (const double scale : SCALES) {
        const int n = Scale120(scale);
        const int step = n % 120 == 0 ? 1 : 120 / std::gcd(n, 120);
        for (int width = 1; width <= 260; ++width) {
            for (const int height : {1, 2, 3, 4, 5, 19, 20, 21, 609, 1080}) {
                const SurfaceSize got = SurfaceSizeFor(width, height, scale);
                const auto at = testing::Message() << width << "x" << height << " at " << scale;
                ASSERT_EQ(got.deviceWidth * 120, got.logicalWidth * n) << at;
                ASSERT_EQ(got.deviceHeight * 120, got.logicalHeight * n) << at;
                ASSERT_LE(got.logicalWidth, width) << at;
                ASSERT_LE(got.logicalHeight, height) << at;
                ASSERT_LT(width - got.logicalWidth, step) << at;
                ASSERT_LT(height - got.logicalHeight, step) << at;
                ASSERT_EQ(got.viewport, step > 1) << at;
                ASSERT_EQ(got.bufferScale, step > 1 ? 1 : n / 120) << at;
            }
        }
    }
}

TEST(SurfaceSize, NothingForAnEmptyViewOrScale) {
    EXPECT_TRUE(SurfaceSizeFor(0, 10, 1).Empty());
    EXPECT_TRUE(SurfaceSizeFor(10, 0, 1.5).Empty());
    EXPECT_TRUE(SurfaceSizeFor(10, 10, 0).Empty());
    EXPECT_FALSE(SurfaceSizeFor(1, 1, 1).Empty());
}

}  // namespace
}  // namespace kelmora
