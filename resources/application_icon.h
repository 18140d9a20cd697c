// The game's icon from the resources built into the program, for the main window and the dialogs.
#pragma once

#include <QIcon>

namespace kelmora {

// The game's icon in every size the resources hold.
QIcon ApplicationIcon();

}  // namespace kelmora
