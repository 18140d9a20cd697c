// A dialog's own title bar: its caption and a close box, for where Qt's would offer more.
#include "dialogs/dialog_caption.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

namespace kelmora {
namespace {

// Paints a title bar across the top strip of a dialog and turns mouse input on it into closing or
// moving the window. The constructor takes its width from the dialog's current width, so the
// dialog must have its final size before the bar is created. The dialog builder adds Height() to
// the dialog's height and shifts the controls down by the same amount.
constexpr int PADDING = 6;  // around the caption's text, pixels

QFont CaptionFont() {
    QFont font = QApplication::font();
    font.setBold(true);
    return font;
}

}  // namespace

int DialogCaption::Height() { return QFontMetrics(CaptionFont()).height() + 2 * PADDING; }

DialogCaption::DialogCaption(QDialog& dialog)
    : QWidget(&dialog), m_dialog(dialog), m_close(new QToolButton(this)) {
    setObjectName(QStringLiteral("caption"));
    setFont(CaptionFont());
    setFocusPolicy(Qt::NoFocus);
    const int height = Height();
    setGeometry(0, 0, dialog.width(), height);
    m_close->setObjectName(QStringLiteral("captionClose"));
    QFont cross = font();
    cross.setPixelSize(height * 2 / 3);
    m_close->setFont(cross);
    m_close->setText(QStringLiteral("\u00d7"));
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setGeometry(width() - height, 0, height, height);
    connect(m_close, &QToolButton::clicked, &dialog, &QDialog::close);
}

void DialogCaption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window).darker(110));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
    painter.setPen(palette().color(QPalette::WindowText));
    // Both sides give up the width of the square close box, so the caption stays centred in the
    // whole bar and cannot run under the box.
    const QRect text = rect().adjusted(height(), 0, -height(), 0);
    painter.drawText(
        text, Qt::AlignCenter,
        fontMetrics().elidedText(m_dialog.windowTitle(), Qt::ElideRight, text.width()));
}

void DialogCaption::mousePressEvent(QMouseEvent* event) {
    // windowHandle() is null until the dialog has a native window.
    if (event->button() == Qt::LeftButton && m_dialog.windowHandle() != nullptr)
        m_dialog.windowHandle()->startSystemMove();
}

}  // namespace kelmora
