// The game's icon from the resources built into the program, for the main window and the dialogs.
#include "resources/application_icon.h"

#include <QSize>
#include <QString>

#include "kelmora_icon_sizes.h"

// Q_INIT_RESOURCE has to be used outside any namespace.
static void RegisterKelmoraResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(kelmora);
        return true;
    }();
    (void)registered;
}

namespace kelmora {

QIcon ApplicationIcon() {
    RegisterKelmoraResources();
    QIcon icon;
    for (const int size : ICON_SIZES) {
        icon.addFile(QStringLiteral(":/kelmora/icons/kelmora-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace kelmora
