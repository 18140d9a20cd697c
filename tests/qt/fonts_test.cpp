// With no font installed at all (a fontconfig configuration without fonts), the title and
// the dialogs say on stderr which font each of their faces needs, once each.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "dialogs/about_dlg.h"
#include "dialogs/dlg_author.h"
#include "dialogs/dlg_next_stage.h"
#include "dialogs/font_check.h"
#include "view/titlewnd.h"

using namespace kelmora;

namespace {

// What the program writes to stderr while `act` runs.
QString StderrOf(const std::function<void()>& act) {
    QTemporaryFile file;
    if (!file.open()) return QStringLiteral("(no file for stderr)");
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    act();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    file.seek(0);
    return QString::fromUtf8(file.readAll());
}

void BuildEverythingThatDrawsText() {
    QWidget parent;
    CTitleWnd title(&parent);
    CDlgNextStage result;
    for (StageOutcome outcome : {OUTCOME_GOAL, OUTCOME_GAVE_UP, OUTCOME_EXHAUSTED})
        result.SetReport({outcome, 0, 0, 0, 0});
    CAboutDlg about;
    CDlgAuthor notes;
}

}  // namespace

class FontsTest : public QObject {
    Q_OBJECT

private slots:
    void noFontShowsAnyCharacter() {
        QFont font;
        font.setFamilies({QStringLiteral("Century"), QStringLiteral("C059")});
        QVERIFY(!InstalledFontsShow(font, QStringLiteral("Kelmora")));
        QVERIFY(InstalledFontsShow(font, QStringLiteral(" \n")));  // nothing to draw
        QCOMPARE(
            MissingFontWarning(font, QStringLiteral("Kelmora")),
            QStringLiteral(
                "kelmora: text drawn in C059 has characters that no installed font has, so they "
                "show as boxes: install C059 (Debian package fonts-urw-base35)"));
        font.setFamilies({QStringLiteral("Some Face")});
        QCOMPARE(
            MissingFontWarning(font, QStringLiteral("x")),
            QStringLiteral(
                "kelmora: text drawn in Some Face has characters that no installed font has, so "
                "they show as boxes"));
    }

    void theTitleAndTheDialogsSayWhichFontsTheyNeedOnce() {
        const QString said = StderrOf(BuildEverythingThatDrawsText);
        QStringList lines = said.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        const QString boxes =
            QStringLiteral(" has characters that no installed font has, so they show as boxes: ");
        QCOMPARE(lines, QStringList({
                            "kelmora: text drawn in C059" + boxes +
                                "install C059 (Debian package fonts-urw-base35)",
                            "kelmora: text drawn in IPAPGothic" + boxes +
                                "install IPAPGothic (Debian package fonts-ipafont-gothic)",
                            "kelmora: text drawn in IPAPMincho" + boxes +
                                "install IPAPMincho (Debian package fonts-ipafont-mincho)",
                        }));
        QCOMPARE(StderrOf(BuildEverythingThatDrawsText), QString());  // said once
    }

    // A face whose first text shows (spaces need no glyph) is checked again for the next
    // text drawn in it, until it has been warned about once.
    void eachTextOfAFaceIsCheckedUntilItIsWarnedAbout() {
        QFont font;
        font.setFamilies({QStringLiteral("Face Of Many Texts")});
        const auto warn = [&font](const QString& text) {
            return StderrOf([&font, &text] { WarnIfFontsCannotShow(font, text); });
        };
        QCOMPARE(warn(QStringLiteral("  ")), QString());
        const QString missing = MissingFontWarning(font, QStringLiteral("Kelmora"));
        QVERIFY(!missing.isEmpty());
        QCOMPARE(warn(QStringLiteral("Kelmora")), missing + QLatin1Char('\n'));
        QCOMPARE(warn(QStringLiteral("Stage")), QString());
    }
};

// Fontconfig reads its configuration once, before the application's first font: an
// empty one is written and named first.
int main(int argc, char** argv) {
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const QString config = dir.filePath(QStringLiteral("fonts.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
        "\"fonts.dtd\">\n<fontconfig><cachedir>" +
        QFile::encodeName(dir.filePath(QStringLiteral("cache"))) + "</cachedir></fontconfig>\n");
    file.close();
    setenv("FONTCONFIG_FILE", QFile::encodeName(config).constData(), 1);
    QApplication app(argc, argv);
    FontsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "fonts_test.moc"
