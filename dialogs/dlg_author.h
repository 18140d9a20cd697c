// The author notes dialog: the game's development diary in a read-only text box.
#pragma once

#include <QDialog>
#include <QString>

class QShowEvent;

namespace kelmora {

class CDlgAuthor : public QDialog {
    Q_OBJECT

public:
    explicit CDlgAuthor(QWidget* parent = nullptr);

    QString m_notes;  // one line per diary line, separated by '\n'

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace kelmora
