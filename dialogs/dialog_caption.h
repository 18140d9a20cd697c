// A dialog's own title bar: its caption and a close box, for where Qt's would offer more.
#pragma once

#include <QWidget>

class QDialog;
class QToolButton;

namespace kelmora {

// Qt draws the title bar itself on Wayland where the compositor draws none (GNOME), with
// minimise and maximise buttons whatever the window's flags say (Qt 6.4's and 6.8's
// decorations alike). A fixed dialog offers neither, so there it goes without Qt's title
// bar and has this one at its top: the dialog's caption, dragged to move the dialog, and a
// close box that closes it as the window system's does.
class DialogCaption : public QWidget {
public:
    explicit DialogCaption(QDialog& dialog);

    // The height it takes at the top of the dialog.
    static int Height();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QDialog& m_dialog;
    QToolButton* m_close;
};

}  // namespace kelmora
