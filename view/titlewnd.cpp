// The title screen: six lines of text drawn straight over the game view.
#include "view/titlewnd.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>
#include <algorithm>

#include "dialogs/font_check.h"
#include "kelmora_version.h"

namespace kelmora {
namespace {

// The faces the title names, each followed by the clones that stand in for it on Linux.
const QStringList MINCHO = {QStringLiteral("MS P 明朝"), QStringLiteral("IPAPMincho")};
const QStringList CENTURY = {QStringLiteral("Century"), QStringLiteral("C059"),
                             QStringLiteral("TeX Gyre Schola")};

struct TitleLineTemplate {
    int left, top, right, bottom;
    const QStringList* faces;
    int height;     // cell height in pixels
    int charWidth;  // average character width in pixels
    bool italic;
    const char* text;  // UTF-8
    int flags;
};

constexpr int CENTRED = Qt::AlignHCenter | Qt::AlignVCenter;
constexpr int BOTTOM_RIGHT = Qt::AlignRight | Qt::AlignBottom;

const TitleLineTemplate TITLE_LINES[CTitleWnd::LINE_COUNT] = {
    {100, 50, 300, 100, &MINCHO, 40, 15, true, "暇なあなたへ", CENTRED},
    {0, 100, 1200, 300, &CENTURY, 200, 50, true, "Kelmora", CENTRED},
    {0, 300, 1200, 400, &MINCHO, 80, 30, false, "～Kelmora～", CENTRED},
    {700, 400, 1100, 450, &CENTURY, 40, 10, true, "written by the Kelmora team", CENTRED},
    {600, 475, 1100, 525, &CENTURY, 40, 10, true, "You can at least kill time.", CENTRED},
    {500, 550, 1100, 600, &CENTURY, 40, 10, false,
     "Kelmora " KELMORA_VERSION "  Free software for Linux", BOTTOM_RIGHT},
};

// A face whose line height (ascent plus descent) is height pixels and whose
// average character is charWidth pixels wide, stretching it horizontally.
QFont MakeTitleFont(const TitleLineTemplate& line) {
    QFont font;
    font.setFamilies(*line.faces);
    font.setItalic(line.italic);
    font.setPixelSize(line.height);
    const qreal natural = QFontMetricsF(font).height();
    if (natural > 0) font.setPixelSize(std::max(1, qRound(line.height * line.height / natural)));
    const qreal average = QFontMetricsF(font).averageCharWidth();
    if (average > 0) font.setStretch(std::clamp(qRound(100 * line.charWidth / average), 1, 4000));
    return font;
}

}  // namespace

CTitleWnd::CTitleWnd(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);  // the maze beneath shows between the letters
    setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < LINE_COUNT; ++i) {
        const TitleLineTemplate& t = TITLE_LINES[i];
        TitleLine& line = m_lines[static_cast<std::size_t>(i)];
        line = {QRect(QPoint(t.left, t.top), QPoint(t.right - 1, t.bottom - 1)), MakeTitleFont(t),
                QString::fromUtf8(t.text), t.flags};
        WarnIfFontsCannotShow(line.font, line.text);
    }
    hide();
}

void CTitleWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::black);
    for (const TitleLine& line : m_lines) {
        painter.setFont(line.font);
        painter.drawText(line.rect, line.flags | Qt::TextSingleLine, line.text);
    }
}

}  // namespace kelmora
