// The size a fixed dialog's xdg_toplevel is given where Qt draws its title bar: xdg-shell counts
// it with the decorations, as the window geometry.
#include <gtest/gtest.h>

#include "platform/wayland_dialog.h"

namespace kelmora {
namespace {

TEST(FixedToplevelSize, IsTheContentWithTheDecorationsMargins) {
    const QMargins decorations(5, 33, 5, 5);  // Qt 6.4's bradient title bar and borders
    EXPECT_EQ(FixedToplevelSize(QSize(322, 206), QSize(322, 206), decorations), QSize(332, 244));
    // Only a fixed size is held to the wrong one; without margins Qt's is right.
    EXPECT_EQ(FixedToplevelSize(QSize(100, 50), QSize(400, 300), decorations), std::nullopt);
    EXPECT_EQ(FixedToplevelSize(QSize(322, 206), QSize(322, 206), QMargins()), std::nullopt);
}

}  // namespace
}  // namespace kelmora
