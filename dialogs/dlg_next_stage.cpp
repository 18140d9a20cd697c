// The stage result dialog: its template and the values it shows when it opens.
#include "dialogs/dlg_next_stage.h"

#include <QLineEdit>
#include <QShowEvent>

#include "dialogs/dialog_template.h"
#include "dialogs/font_check.h"

namespace kelmora {
namespace {

// Shows a stage's outcome messages and numbers in read-only edits. The constructor builds the
// edits empty, SetReport only stores the values, and showEvent copies them into the controls when
// the program opens the dialog. SetReport must therefore come before opening: called while the
// dialog is visible, it changes nothing on screen until the next show that the program makes. The
// ids link the template's edits to those writes.
constexpr int ID_MESSAGE_JA = 1000;
constexpr int ID_MESSAGE_EN = 1001;
constexpr int ID_ELAPSED = 1002;
constexpr int ID_SKIPPED = 1003;
constexpr int ID_CURRENT_HP = 1004;
constexpr int ID_NEXT_STAGE_ALIENS = 1005;

// Has no edge flag, because the two message lines add different ones: CS_STATIC_EDGE for the
// Japanese line and CS_BORDER for the English.
constexpr std::uint32_t MESSAGE_STYLE =
    CS_VISIBLE | CS_CENTER | CS_READ_ONLY | CS_AUTO_HSCROLL | CS_TAB_STOP;
constexpr std::uint32_t NUMBER_STYLE =
    CS_VISIBLE | CS_RIGHT | CS_READ_ONLY | CS_AUTO_HSCROLL | CS_BORDER | CS_TAB_STOP;
constexpr std::uint32_t LABEL_STYLE = CS_VISIBLE | CS_LEFT;

constexpr const char* NEXT_STAGE_FACES[] = {"MS Shell Dlg", "IPAPGothic"};

// OK comes first because BuildDialog focuses the first tab stop; with a message edit ahead of it,
// the dialog would open with the focus there.
constexpr ControlTemplate NEXT_STAGE_CONTROLS[] = {
    {ControlKind::DefaultPushButton, ID_OK, "OK", 127, 116, 50, 14, CS_VISIBLE | CS_TAB_STOP},
    {ControlKind::Edit, ID_MESSAGE_JA, nullptr, 7, 7, 170, 14, MESSAGE_STYLE | CS_STATIC_EDGE},
    {ControlKind::Edit, ID_MESSAGE_EN, nullptr, 7, 24, 170, 14, MESSAGE_STYLE | CS_BORDER},
    {ControlKind::Static, ID_STATIC, "Elapsed Cycle:", 31, 44, 48, 8, LABEL_STYLE},
    {ControlKind::Static, ID_STATIC, "Skipped Cycle:", 31, 63, 48, 8, LABEL_STYLE},
    {ControlKind::Static, ID_STATIC, "Current HP:", 31, 82, 39, 8, LABEL_STYLE},
    {ControlKind::Static, ID_STATIC, "NextStageAliens:", 31, 101, 56, 8, LABEL_STYLE},
    {ControlKind::Edit, ID_ELAPSED, nullptr, 91, 41, 63, 14, NUMBER_STYLE},
    {ControlKind::Edit, ID_SKIPPED, nullptr, 91, 60, 63, 14, NUMBER_STYLE},
    {ControlKind::Edit, ID_CURRENT_HP, nullptr, 91, 79, 63, 14, NUMBER_STYLE},
    {ControlKind::Edit, ID_NEXT_STAGE_ALIENS, nullptr, 91, 98, 63, 14, NUMBER_STYLE},
};

constexpr DialogTemplate NEXT_STAGE_TEMPLATE = {
    131, "Go To Next Stage", NEXT_STAGE_FACES, 8, 400, 184, 137, NEXT_STAGE_CONTROLS,
};

}  // namespace

CDlgNextStage::CDlgNextStage(QWidget* parent) : QDialog(parent) {
    BuildDialog(*this, NEXT_STAGE_TEMPLATE);
}

void CDlgNextStage::SetReport(const StageReport& report) {
    m_report = report;
    const StageMessage* lines = FindStageMessage(report.outcome);
    m_messageJa = lines != nullptr ? QString::fromUtf8(lines->japanese) : QString();
    m_messageEn = lines != nullptr ? QString::fromUtf8(lines->english) : QString();
    // The template's message edits have no text, so the check in BuildDialog has not covered these
    // lines.
    WarnIfFontsCannotShow(font(), m_messageJa + m_messageEn);
}

void CDlgNextStage::showEvent(QShowEvent* event) {
    // A spontaneous show is the window coming back from the window system, not the dialog opening.
    if (!event->spontaneous()) {
        WriteValuesToControls();
    }
    QDialog::showEvent(event);
}

// The controls are read-only, so there is nothing to read back when the dialog closes.
void CDlgNextStage::WriteValuesToControls() {
    SetControlText(ID_ELAPSED, QString::number(m_report.elapsed));
    SetControlText(ID_SKIPPED, QString::number(m_report.skipped));
    SetControlText(ID_CURRENT_HP, QString::number(m_report.currentHp));
    SetControlText(ID_NEXT_STAGE_ALIENS, QString::number(m_report.nextStageAliens));
    SetControlText(ID_MESSAGE_JA, m_messageJa);
    SetControlText(ID_MESSAGE_EN, m_messageEn);
}

void CDlgNextStage::SetControlText(int id, const QString& text) {
    // An id with no matching line edit is skipped silently.
    if (auto* edit = FindControl<QLineEdit>(*this, id)) {
        edit->setText(text);
        // setText leaves the cursor at the end, which would scroll a long message to its tail.
        // Going home shows its start, and false means nothing is selected.
        edit->home(false);
    }
}

}  // namespace kelmora
