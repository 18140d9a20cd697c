// The stage result dialog: the outcome in Japanese and English and the stage's four numbers.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QString>

#include "dialogs/stage_result.h"

class QShowEvent;

namespace kelmora {

class CDlgNextStage : public QDialog {
    Q_OBJECT

public:
    explicit CDlgNextStage(QWidget* parent = nullptr);

    // Takes both message lines for the outcome; a value that no outcome has leaves them empty.
    void SetMessage(StageOutcome outcome);

    std::int32_t m_elapsed;
    std::int32_t m_skipped;
    std::int32_t m_currentHp;
    std::int32_t m_nextStageAliens;
    QString m_messageJa;
    QString m_messageEn;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void WriteValuesToControls();
    void SetControlText(int id, const QString& text);
};

}  // namespace kelmora
