// Dialog templates as data tables, and the builder that makes Qt widgets from them in dialog units.
#pragma once

#include <cstdint>
#include <span>

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

namespace kelmora {

inline constexpr int ID_OK = 1;
inline constexpr int ID_CANCEL = 2;
inline constexpr int ID_STATIC = -1;  // a control nobody refers to: it gets no object name

enum class ControlKind {
    DefaultPushButton,
    PushButton,
    Edit,
    Static,
    Icon,  // shows the application icon
};

// Style flags of a control; combine with |.
enum ControlStyle : std::uint32_t {
    CS_LEFT = 0,  // text alignment when neither CS_CENTER nor CS_RIGHT is given
    CS_VISIBLE = 1u << 0,
    CS_TAB_STOP = 1u << 1,
    CS_BORDER = 1u << 2,       // the platform's edit frame
    CS_STATIC_EDGE = 1u << 3,  // a thin sunken edge
    CS_READ_ONLY = 1u << 4,
    CS_AUTO_HSCROLL = 1u << 5,  // a multi-line edit scrolls sideways instead of wrapping
    CS_VSCROLL = 1u << 6,
    CS_MULTILINE = 1u << 7,
    CS_WANT_RETURN = 1u << 8,  // Enter stays in the edit instead of pressing the default button
    CS_CENTER = 1u << 9,
    CS_RIGHT = 1u << 10,
    CS_NO_PREFIX = 1u << 11,  // & is plain text
};

struct ControlTemplate {
    ControlKind kind;
    int id;
    const char* text;  // UTF-8; nullptr for none
    int x, y, cx, cy;  // dialog units
    std::uint32_t style;
};

struct DialogTemplate {
    int id;
    const char* caption;                 // UTF-8
    std::span<const char* const> faces;  // the face the template names first, then its stand-ins
    int pointSize;
    int weight;                                 // 100 to 900; 400 is normal
    int cx, cy;                                 // client size in dialog units
    std::span<const ControlTemplate> controls;  // in tab order
};

// Pixels per 4 horizontal and per 8 vertical dialog units.
struct DialogBaseUnits {
    int x;
    int y;
};

// number * numerator / denominator, rounded half away from zero; denominator > 0.
int MulDiv(int number, int numerator, int denominator);

QFont DialogFont(const DialogTemplate& dialogTemplate);
DialogBaseUnits BaseUnitsOf(const QFont& font);
QRect DialogUnitsToPixels(const QRect& units, DialogBaseUnits base);
QSize DialogUnitsToPixels(const QSize& units, DialogBaseUnits base);

// The object name of the control with this id, e.g. "control1000".
QString ControlObjectName(int id);

// Whether a fixed dialog has a title bar of its own (DialogCaption) in place of the one
// Qt would draw: where Qt draws title bars itself.
bool DialogsHaveOwnTitleBar();

// Gives the dialog the template's caption, font and fixed client size, and creates its controls.
// ID_OK accepts the dialog and ID_CANCEL rejects it; focus starts on the first tab stop. With
// a title bar of its own, the client area lies below it.
void BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate,
                 bool ownTitleBar = DialogsHaveOwnTitleBar());

template <class Widget>
Widget* FindControl(const QDialog& dialog, int id) {
    return dialog.findChild<Widget*>(ControlObjectName(id), Qt::FindDirectChildrenOnly);
}

}  // namespace kelmora
