// The game's icon from the resources built into the program, for the main window and the dialogs.
#include "resources/application_icon.h"

#include <QSize>
#include <QString>

// Q_INIT_RESOURCE has to be used outside any namespace.
static void RegisterKelmoraResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(kelmora);
        return true;
    }();
    (void)registered;
}

namespace kelmora {
namespace {

constexpr int ICON_SIZES[] = {16, 32, 48, 64, 128, 256};

}  // namespace

QIcon ApplicationIcon() {
    RegisterKelmoraResources();
    QIcon icon;
    for (const int size : ICON_SIZES) {
        icon.addFile(QStringLiteral(":/kelmora/icons/kelmora-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace kelmora
