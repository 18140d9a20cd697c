// Builds a dialog's widgets from its template, placing them in pixels from dialog units.
#include "dialogs/dialog_template.h"

#include <qdrawutil.h>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include "dialogs/dialog_caption.h"
#include "dialogs/font_check.h"
#include "platform/window_system.h"
#include "resources/application_icon.h"

namespace kelmora {
namespace {

// A line edit drawn with a one-pixel sunken edge instead of the style's frame.
class StaticEdgeLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void paintEvent(QPaintEvent* event) override {
        QLineEdit::paintEvent(event);
        QPainter painter(this);
        // Drawn after the base class, so the edge lies over the outermost pixel of the edit.
        // CreateLineEdit turns the normal frame off and adds one-pixel text margins to make room
        // for it.
        qDrawShadePanel(&painter, rect(), palette(), true, 1);
    }
};

// Keeps Enter and Return in the edit it filters, away from the dialog's default button.
class ReturnKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Returning true ends delivery here with the event still accepted, so it does not
                // travel up to the parent dialog, where it would press the default button.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// A null pointer gives an empty string, so controls without text need no separate path.
QString Utf8Text(const char* text) { return text != nullptr ? QString::fromUtf8(text) : QString(); }

// CS_LEFT is 0 and cannot be tested as a bit, so left is what remains when neither other flag is
// set. If both are set, CS_CENTER wins.
Qt::Alignment HorizontalAlignment(std::uint32_t style) {
    if ((style & CS_CENTER) != 0) {
        return Qt::AlignHCenter;
    }
    if ((style & CS_RIGHT) != 0) {
        return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

QPushButton* CreateButton(QDialog& dialog, const ControlTemplate& control) {
    auto* button = new QPushButton(Utf8Text(control.text), &dialog);
    button->setDefault(control.kind == ControlKind::DefaultPushButton);
    // The id, not the kind, decides what a click does. A button with another id gets no connection
    // here.
    if (control.id == ID_OK) {
        QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::accept);
    } else if (control.id == ID_CANCEL) {
        QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::reject);
    }
    return button;
}

QLineEdit* CreateLineEdit(QDialog& dialog, const ControlTemplate& control) {
    const bool staticEdge = (control.style & CS_STATIC_EDGE) != 0;
    auto* edit = staticEdge ? new StaticEdgeLineEdit(&dialog) : new QLineEdit(&dialog);
    // CS_STATIC_EDGE takes precedence over CS_BORDER: the subclass draws its own edge, and a style
    // frame as well would double it.
    edit->setFrame(!staticEdge && (control.style & CS_BORDER) != 0);
    if (staticEdge) {
        edit->setTextMargins(1, 1, 1, 1);
    }
    edit->setReadOnly((control.style & CS_READ_ONLY) != 0);
    edit->setAlignment(HorizontalAlignment(control.style) | Qt::AlignVCenter);
    edit->setText(Utf8Text(control.text));
    return edit;
}

QPlainTextEdit* CreateMultiLineEdit(QDialog& dialog, const ControlTemplate& control) {
    auto* edit = new QPlainTextEdit(Utf8Text(control.text), &dialog);
    if ((control.style & CS_BORDER) == 0) {
        edit->setFrameShape(QFrame::NoFrame);
    }
    if ((control.style & CS_READ_ONLY) != 0) {
        edit->setReadOnly(true);
        // Like any edit, a read-only one keeps a caret the keys can move and select with.
        edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    edit->setLineWrapMode((control.style & CS_AUTO_HSCROLL) != 0 ? QPlainTextEdit::NoWrap
                                                                 : QPlainTextEdit::WidgetWidth);
    edit->setVerticalScrollBarPolicy((control.style & CS_VSCROLL) != 0 ? Qt::ScrollBarAlwaysOn
                                                                       : Qt::ScrollBarAlwaysOff);
    // Off even with NoWrap, so the end of a long line is reached by moving the caret or dragging a
    // selection.
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setTabChangesFocus(true);
    if ((control.style & CS_WANT_RETURN) != 0) {
        // The edit is the filter's parent and deletes it along with itself.
        edit->installEventFilter(new ReturnKeeper(edit));
    }
    return edit;
}

// Labels show plain text, so & is never an accelerator and CS_NO_PREFIX needs nothing more.
QLabel* CreateStatic(QDialog& dialog, const ControlTemplate& control) {
    auto* label = new QLabel(Utf8Text(control.text), &dialog);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(HorizontalAlignment(control.style) | Qt::AlignTop);
    return label;
}

QLabel* CreateIcon(QDialog& dialog, const QSize& pixelSize) {
    auto* label = new QLabel(&dialog);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(ApplicationIcon().pixmap(pixelSize));
    return label;
}

QWidget* CreateControl(QDialog& dialog, const ControlTemplate& control, const QRect& pixels) {
    switch (control.kind) {
        case ControlKind::DefaultPushButton:
        case ControlKind::PushButton: return CreateButton(dialog, control);
        case ControlKind::Edit:
            if ((control.style & CS_MULTILINE) != 0) {
                return CreateMultiLineEdit(dialog, control);
            }
            return CreateLineEdit(dialog, control);
        case ControlKind::Static: return CreateStatic(dialog, control);
        case ControlKind::Icon: return CreateIcon(dialog, pixels.size());
    }
    // Reached only by a value outside the enumerators. BuildDialog dereferences the result, so a
    // new ControlKind needs its own case above.
    return nullptr;
}

bool TakesFocus(ControlKind kind) {
    return kind != ControlKind::Static && kind != ControlKind::Icon;
}

bool IsTabStop(const ControlTemplate& control) {
    return TakesFocus(control.kind) && (control.style & CS_TAB_STOP) != 0;
}

void SetFocusPolicy(QWidget& widget, const ControlTemplate& control) {
    if (!TakesFocus(control.kind)) {
        widget.setFocusPolicy(Qt::NoFocus);
    } else {
        // A control without CS_TAB_STOP is skipped by the Tab key but still takes focus from a
        // click.
        widget.setFocusPolicy(IsTabStop(control) ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

// No minimise or maximise button: the window system's title bar (or the dialog's own)
// offers only the close box.
void SetFixedDialogWindow(QDialog& dialog, const QSize& clientSize, bool ownTitleBar) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
    if (ownTitleBar) flags |= Qt::FramelessWindowHint;
    dialog.setWindowFlags(flags);
    dialog.setSizeGripEnabled(false);
    // The bar's height is added on top, so the client area keeps the template's size with or
    // without it.
    dialog.setFixedSize(clientSize + QSize(0, ownTitleBar ? DialogCaption::Height() : 0));
    // Must follow setFixedSize, because the bar reads the dialog's width once, when constructed.
    // The dialog owns it as its parent.
    if (ownTitleBar) new DialogCaption(dialog);
}

}  // namespace

int MulDiv(int number, int numerator, int denominator) {
    // The 64-bit product cannot overflow. Division truncates toward zero, so half the denominator
    // is first added in the direction of the sign: 14 * 7 / 4 gives (98 + 2) / 4 = 25, and -14 * 7
    // / 4 gives (-98 - 2) / 4 = -25.
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const std::int64_t half = denominator / 2;
    return static_cast<int>((product >= 0 ? product + half : product - half) / denominator);
}

// The faces go in as an ordered list, so Qt falls back to a later one when an earlier one is not
// installed.
QFont DialogFont(const DialogTemplate& dialogTemplate) {
    QStringList families;
    for (const char* face : dialogTemplate.faces) {
        families.append(QString::fromUtf8(face));
    }
    QFont font;
    font.setFamilies(families);
    font.setPointSize(dialogTemplate.pointSize);
    font.setWeight(static_cast<QFont::Weight>(dialogTemplate.weight));
    return font;
}

// The width is the rounded mean over the 52 letters: an advance of 370 pixels gives (370 + 26) /
// 52 = 7. The height is the font's full line height.
DialogBaseUnits BaseUnitsOf(const QFont& font) {
    static const QString ALPHABET =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics metrics(font);
    const int letters = static_cast<int>(ALPHABET.size());
    const int averageWidth = MulDiv(metrics.horizontalAdvance(ALPHABET), 1, letters);
    return {averageWidth, metrics.height()};
}

// With a base of 7 by 16, the units 127, 116, 50, 14 become the pixels 222, 232, 88, 28. Position
// and size are rounded separately, so a right or bottom edge can land a pixel away from where its
// own conversion would put it.
QRect DialogUnitsToPixels(const QRect& units, DialogBaseUnits base) {
    return {MulDiv(units.x(), base.x, 4), MulDiv(units.y(), base.y, 8),
            MulDiv(units.width(), base.x, 4), MulDiv(units.height(), base.y, 8)};
}

QSize DialogUnitsToPixels(const QSize& units, DialogBaseUnits base) {
    return {MulDiv(units.width(), base.x, 4), MulDiv(units.height(), base.y, 8)};
}

QString ControlObjectName(int id) { return QStringLiteral("control%1").arg(id); }

bool DialogsHaveOwnTitleBar() { return QtDrawsTitleBars(); }

void BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate, bool ownTitleBar) {
    const QFont font = DialogFont(dialogTemplate);
    const DialogBaseUnits base = BaseUnitsOf(font);
    dialog.setFont(font);
    dialog.setWindowTitle(Utf8Text(dialogTemplate.caption));
    dialog.setWindowIcon(ApplicationIcon());
    const QSize clientUnits(dialogTemplate.cx, dialogTemplate.cy);
    // Comes before the controls are created. A title bar made here takes no focus, so it does not
    // disturb the tab order that follows.
    SetFixedDialogWindow(dialog, DialogUnitsToPixels(clientUnits, base), ownTitleBar);
    const QPoint client(0, ownTitleBar ? DialogCaption::Height() : 0);

    // Qt's tab chain follows creation order, which is the template's order.
    QWidget* firstTabStop = nullptr;
    QString texts;  // in the dialog's font; the caption is the window system's
    for (const ControlTemplate& control : dialogTemplate.controls) {
        texts += Utf8Text(control.text);
        const QRect pixels =
            DialogUnitsToPixels(QRect(control.x, control.y, control.cx, control.cy), base);
        // The pixel rectangle is passed in because an icon's pixmap is chosen by size at creation;
        // other kinds ignore it.
        QWidget* widget = CreateControl(dialog, control, pixels);
        if (control.id != ID_STATIC) {
            // FindControl looks controls up by this name, so ids other than ID_STATIC should be
            // unique within a template.
            widget->setObjectName(ControlObjectName(control.id));
        }
        widget->setFont(font);
        // Moves the control below the dialog's own title bar without resizing it; the offset is
        // zero when there is none.
        widget->setGeometry(pixels.translated(client));
        SetFocusPolicy(*widget, control);
        if ((control.style & CS_VISIBLE) == 0) {
            // An explicit hide keeps the control hidden when the dialog is shown, which otherwise
            // shows its children too.
            widget->hide();
        }
        if (firstTabStop == nullptr && IsTabStop(control)) {
            firstTabStop = widget;
        }
    }
    if (firstTabStop != nullptr) {
        // The dialog is not open yet when its constructor builds it; Qt remembers this widget and
        // focuses it once the window becomes active.
        firstTabStop->setFocus(Qt::OtherFocusReason);
    }
    // One check covers the text of all controls. Text set later, such as a report's messages,
    // needs a check of its own.
    WarnIfFontsCannotShow(font, texts);
}

}  // namespace kelmora
