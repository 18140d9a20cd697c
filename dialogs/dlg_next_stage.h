// The stage result dialog: the outcome in Japanese and English and the stage's four numbers.
#pragma once

#include <QDialog>
#include <QString>

#include "dialogs/stage_result.h"

class QShowEvent;

namespace kelmora {

class CDlgNextStage : public QDialog {
    Q_OBJECT

public:
    explicit CDlgNextStage(QWidget* parent = nullptr);

    // Takes the stage's numbers and both message lines for its outcome, shown when the
    // dialog opens; an outcome value that no outcome has leaves the lines empty. Until
    // then the numbers are 0 and the lines empty.
    void SetReport(const StageReport& report);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void WriteValuesToControls();
    void SetControlText(int id, const QString& text);

    StageReport m_report{};
    QString m_messageJa;
    QString m_messageEn;
};

}  // namespace kelmora
