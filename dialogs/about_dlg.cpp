// The version dialog's template.
#include "dialogs/about_dlg.h"

#include "dialogs/author_notes.h"
#include "dialogs/dialog_template.h"
#include "kelmora_version.h"

namespace kelmora {
namespace {

constexpr const char* ABOUT_FACES[] = {"MS UI Gothic", "IPAPGothic"};

constexpr ControlTemplate ABOUT_CONTROLS[] = {
    {ControlKind::Icon, ID_STATIC, nullptr, 14, 14, 20, 20, CS_VISIBLE},
    {ControlKind::Static, ID_STATIC, "Kelmora, Version " KELMORA_VERSION, 42, 14, 123, 8,
     CS_VISIBLE | CS_LEFT | CS_NO_PREFIX},
    // As wide as the space up to the right margin: at 123 units the line is cut off.
    {ControlKind::Static, ID_STATIC, VERSION_SECOND_LINE, 42, 26, 164, 8,
     CS_VISIBLE | CS_LEFT | CS_NO_PREFIX},
    {ControlKind::DefaultPushButton, ID_OK, "OK", 156, 40, 50, 14, CS_VISIBLE | CS_TAB_STOP},
};

constexpr DialogTemplate ABOUT_TEMPLATE = {
    100, "バージョン情報 Version Info.", ABOUT_FACES, 9, 400, 213, 61, ABOUT_CONTROLS,
};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) { BuildDialog(*this, ABOUT_TEMPLATE); }

}  // namespace kelmora
