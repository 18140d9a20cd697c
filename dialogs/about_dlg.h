// The version dialog: the icon, the game's name and version, and a copyright line.
#pragma once

#include <QDialog>

namespace kelmora {

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace kelmora
