// The author notes dialog's template and the notes it shows when it opens.
#include "dialogs/dlg_author.h"

#include <QPlainTextEdit>
#include <QShowEvent>

#include "dialogs/author_notes.h"
#include "dialogs/dialog_template.h"
#include "dialogs/font_check.h"

namespace kelmora {
namespace {

constexpr int ID_NOTES = 1000;

constexpr const char* AUTHOR_FACES[] = {"MS Shell Dlg", "IPAPGothic"};

constexpr ControlTemplate AUTHOR_CONTROLS[] = {
    {ControlKind::DefaultPushButton, ID_OK, "OK", 259, 279, 50, 14, CS_VISIBLE | CS_TAB_STOP},
    {ControlKind::Edit, ID_NOTES, nullptr, 7, 7, 302, 267,
     CS_VISIBLE | CS_MULTILINE | CS_READ_ONLY | CS_AUTO_HSCROLL | CS_VSCROLL | CS_WANT_RETURN |
         CS_BORDER | CS_TAB_STOP},
};

constexpr DialogTemplate AUTHOR_TEMPLATE = {
    130, "著者経歴 Author Carrer", AUTHOR_FACES, 8, 400, 316, 300, AUTHOR_CONTROLS,
};

// The text box breaks lines at '\n' only; a CR left in would show as a stray glyph.
QString NotesWithLineFeeds(const char* utf8) {
    QString text = QString::fromUtf8(utf8);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.remove(QLatin1Char('\r'));
    return text;
}

}  // namespace

CDlgAuthor::CDlgAuthor(QWidget* parent)
    : QDialog(parent), m_notes(NotesWithLineFeeds(AUTHOR_NOTES)) {
    BuildDialog(*this, AUTHOR_TEMPLATE);
    WarnIfFontsCannotShow(font(), m_notes);
}

// A dialog shown again while open (brought back above the game) keeps its place in the notes.
void CDlgAuthor::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        auto* notes = FindControl<QPlainTextEdit>(*this, ID_NOTES);
        if (notes != nullptr && notes->toPlainText() != m_notes) {
            notes->setPlainText(m_notes);
        }
    }
    QDialog::showEvent(event);
}

}  // namespace kelmora
