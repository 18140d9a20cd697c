// Tests of the stage result, version and author notes dialogs on the offscreen platform.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "dialogs/about_dlg.h"
#include "dialogs/author_notes.h"
#include "dialogs/dialog_template.h"
#include "dialogs/dlg_author.h"
#include "dialogs/dlg_next_stage.h"
#include "dialogs/stage_result.h"
#include "kelmora_icon_sizes.h"

using namespace kelmora;

namespace {

// QDialog::Rejected is 0 and QDialog::Accepted is 1, so -1 cannot be mistaken for either.
constexpr int LEFT_OPEN = -1;  // what ExecAndAct returns when the action did not close the dialog

// The data tables carry a dialog's name rather than a dialog, so each row builds a fresh one. A
// dialog needs a branch here before a row can name it.
std::unique_ptr<QDialog> MakeDialog(const QString& name) {
    if (name == QLatin1String("next stage")) {
        return std::make_unique<CDlgNextStage>();
    }
    if (name == QLatin1String("about")) {
        return std::make_unique<CAboutDlg>();
    }
    if (name == QLatin1String("author")) {
        return std::make_unique<CDlgAuthor>();
    }
    // qFatal ends the process, so no value has to be returned for an unknown name.
    qFatal("no dialog called %s", qPrintable(name));
}

// Runs dialog.exec() and, from inside its event loop, does `act` to the active modal window.
// A dialog the action leaves open is closed with LEFT_OPEN, so a fault cannot hang the test.
int ExecAndAct(QDialog& dialog, const std::function<void(QDialog&)>& act) {
    // A zero timer fires only once an event loop runs, here the one inside exec(). Capturing by
    // reference works because this function stays in exec() while the action runs. With `dialog`
    // as the context object, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog, &act] {
        // The action gets the window Qt holds as modal, not `dialog` directly. If exec() has made
        // none modal, the action is skipped and the caller sees it in the result.
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal != nullptr) {
            act(*modal);
        }
        // Accepting, rejecting or closing hides the dialog, so a visible one was left open. The
        // check is needed because done() also sets the result and would overwrite that of a dialog
        // already closed.
        if (dialog.isVisible()) {
            dialog.done(LEFT_OPEN);
        }
    });
    return dialog.exec();
}

// The widget that gets the keys once the window is active.
QWidget* KeyTarget(QWidget& window) {
    // Until its window is active, no widget holds the application's focus. The wait runs the event
    // loop for a limited time; if it fails, or nothing has the focus, the window itself gets the
    // keys.
    if (!QTest::qWaitForWindowActive(&window)) {
        return &window;
    }
    QWidget* focused = QApplication::focusWidget();
    return focused != nullptr ? focused : &window;
}

// Searches children at every depth and returns the first whose whole text matches, or null.
// Callers check for null before using the label.
QLabel* FindLabelWithText(const QDialog& dialog, const QString& text) {
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

// Tells the icon control from the text labels by its pixmap, which is null in a label that shows
// text.
QLabel* FindIconLabel(const QDialog& dialog) {
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (!label->pixmap().isNull()) {
            return label;
        }
    }
    return nullptr;
}

// A control by object name, a label by its text, or "icon" for the icon control.
QWidget* FindWidget(const QDialog& dialog, const QString& key) {
    if (key == QLatin1String("icon")) {
        return FindIconLabel(dialog);
    }
    // The prefix test is case-sensitive: "control1000" is looked up as an object name, while
    // "Current HP:" goes on to the search by label text.
    if (key.startsWith(QLatin1String("control"))) {
        return dialog.findChild<QWidget*>(key, Qt::FindDirectChildrenOnly);
    }
    return FindLabelWithText(dialog, key);
}

// qobject_cast gives null for a null pointer as well as for another type, so a missing control and
// one of another kind both read as empty text.
QString ControlText(const QWidget* control) {
    if (const auto* line = qobject_cast<const QLineEdit*>(control)) {
        return line->text();
    }
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(control)) {
        return text->toPlainText();
    }
    return {};
}

QString U8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

// Qt Test finds the private slots through the meta-object and pairs them by name at run time: a
// slot with a partner ending in _data runs once for each row the partner adds. Renaming one of a
// pair without the other breaks the link without a compile error.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void resultDialogShowsMessagesAndNumbersInTheirControls_data();
    void resultDialogShowsMessagesAndNumbersInTheirControls();
    void dialogResultFollowsHowItWasClosed_data();
    void dialogResultFollowsHowItWasClosed();
    void enterInAuthorNotesDoesNotCloseTheDialog();
    void focusStartsOnOk_data();
    void focusStartsOnOk();
    void tabVisitsResultControlsInTemplateOrder();
    void resultEditsAreReadOnlyWithTheirAlignmentAndFrame_data();
    void resultEditsAreReadOnlyWithTheirAlignmentAndFrame();
    void typingIntoReadOnlyControlsChangesNothing_data();
    void typingIntoReadOnlyControlsChangesNothing();
    void dialogUnitsRoundHalfUp_data();
    void dialogUnitsRoundHalfUp();
    void baseUnitsComeFromTheTemplateFont_data();
    void baseUnitsComeFromTheTemplateFont();
    void controlsArePlacedInPixelsFromDialogUnits_data();
    void controlsArePlacedInPixelsFromDialogUnits();
    void dialogWindowHasTemplateCaptionFontAndFixedSize_data();
    void dialogWindowHasTemplateCaptionFontAndFixedSize();
    void ownTitleBarHasTheCaptionAndACloseBoxAboveTheClientArea();
    void authorNotesShowTheWholeDiaryLineByLine();
    void aboutDialogShowsNameVersionAndIcon();
};

void DialogsTest::resultDialogShowsMessagesAndNumbersInTheirControls_data() {
    QTest::addColumn<int>("outcome");  // -1: SetReport not called
    QTest::addColumn<std::int32_t>("elapsed");
    QTest::addColumn<std::int32_t>("skipped");
    QTest::addColumn<std::int32_t>("currentHp");
    QTest::addColumn<std::int32_t>("nextStageAliens");
    QTest::addColumn<QStringList>("expected");  // controls 1000 to 1005

    // The ends of the 32-bit range check that the number edits neither cut nor wrap what they
    // show; the longest, -2147483648, takes 11 characters.
    constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
    // Without a report the two messages are empty but the four numbers read "0".
    QTest::newRow("as constructed")
        << -1 << 0 << 0 << 0 << 0 << QStringList{"", "", "0", "0", "0", "0"};
    // The cast matches the column's declared type. Qt Test checks the type of each value streamed
    // into a row, and an enum is not an int there.
    QTest::newRow("goal") << int(OUTCOME_GOAL) << 1234 << 987 << 3 << 30
                          << QStringList{U8("ようやった。さあ、次行こうか！"),
                                         "You Win! Let's Go To Next Stage.",
                                         "1234",
                                         "987",
                                         "3",
                                         "30"};
    QTest::newRow("gave up") << int(OUTCOME_GAVE_UP) << 17 << 0 << -1 << 30
                             << QStringList{U8("あきらめるな。まだまだだ！"),
                                            "Neverrrr, Give Up! Go To Next.",
                                            "17",
                                            "0",
                                            "-1",
                                            "30"};
    QTest::newRow("exhausted") << int(OUTCOME_EXHAUSTED) << MAX << MIN << 0 << -30
                               << QStringList{U8("遊びの時間は終わらない。"),
                                              "Playing Time Never Ends.",
                                              "2147483647",
                                              "-2147483648",
                                              "0",
                                              "-30"};
    // No outcome has these values: no message, rather than whatever lies past the tables.
    for (const int outcome : {OUTCOME_COUNT, OUTCOME_COUNT + 1, MAX, -2, MIN}) {
        // Formatting the value into the row's name tells these rows apart in the output. -1 is not
        // in the list because this table uses it for "SetReport not called"; -2 covers the
        // negative side instead.
        QTest::addRow("outcome %d", outcome)
            << outcome << 5 << 0 << 1 << 30 << QStringList{"", "", "5", "0", "1", "30"};
    }
}

void DialogsTest::resultDialogShowsMessagesAndNumbersInTheirControls() {
    QFETCH(int, outcome);
    QFETCH(std::int32_t, elapsed);
    QFETCH(std::int32_t, skipped);
    QFETCH(std::int32_t, currentHp);
    QFETCH(std::int32_t, nextStageAliens);
    QFETCH(QStringList, expected);

    CDlgNextStage dialog;
    // Casting from int lets the table pass values that no enumerator has.
    if (outcome != -1) {
        dialog.SetReport(
            {static_cast<StageOutcome>(outcome), elapsed, skipped, currentHp, nextStageAliens});
    }
    QStringList shown;
    const int result = ExecAndAct(dialog, [&shown](QDialog& modal) {
        // The texts are read while the dialog is running and in id order, so position k of the
        // list belongs to control 1000 + k. In the "gave up" row, positions 2 to 5 hold 17, 0, -1
        // and 30.
        for (int id = 1000; id <= 1005; ++id) {
            shown << ControlText(FindControl<QLineEdit>(modal, id));
        }
        modal.accept();
    });

    // Anything but Accepted means the action did not run to its end, so this is checked before the
    // texts it collected.
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(shown, expected);
}

void DialogsTest::dialogResultFollowsHowItWasClosed_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");

    for (const char* dialog : {"next stage", "about", "author"}) {
        // Three dialogs with five actions each make 15 rows, with names such as "about: Esc". The
        // C strings become QString when streamed, as the columns require.
        const auto row = [dialog](const char* action, int expected) {
            QTest::addRow("%s: %s", dialog, action) << dialog << action << expected;
        };
        row("click OK", QDialog::Accepted);
        row("Return", QDialog::Accepted);
        row("Enter", QDialog::Accepted);
        row("Esc", QDialog::Rejected);
        row("close box", QDialog::Rejected);
    }
}

void DialogsTest::dialogResultFollowsHowItWasClosed() {
    QFETCH(QString, dialog);
    QFETCH(QString, action);
    QFETCH(int, expected);

    const auto shown = MakeDialog(dialog);
    const int result = ExecAndAct(*shown, [&action](QDialog& modal) {
        if (action == QLatin1String("click OK")) {
            // The click goes straight to the button, so unlike the key presses below it does not
            // depend on which widget has the focus.
            QTest::mouseClick(FindControl<QPushButton>(modal, ID_OK), Qt::LeftButton);
        } else if (action == QLatin1String("Return")) {
            QTest::keyClick(KeyTarget(modal), Qt::Key_Return);
        } else if (action == QLatin1String("Enter")) {
            // Return and the keypad's Enter are different key codes in Qt, and a real keypad press
            // carries this modifier, so both are tried.
            QTest::keyClick(KeyTarget(modal), Qt::Key_Enter, Qt::KeypadModifier);
        } else if (action == QLatin1String("Esc")) {
            QTest::keyClick(KeyTarget(modal), Qt::Key_Escape);
        } else {
            // QDialog answers close() by rejecting. Any action name not matched above also ends
            // here, so a new action needs its own branch before this one.
            modal.close();
        }
    });

    QCOMPARE(result, expected);
}

// The keys go to the notes edit itself, not to the OK button where the focus starts. A key that a
// widget ignores passes to its parent, and QDialog presses its default button on Return or Enter,
// so a key the edit let through would close the dialog.
void DialogsTest::enterInAuthorNotesDoesNotCloseTheDialog() {
    CDlgAuthor dialog;
    dialog.show();
    auto* notes = FindControl<QPlainTextEdit>(dialog, 1000);
    QVERIFY(notes != nullptr);

    QTest::keyClick(notes, Qt::Key_Return);
    QTest::keyClick(notes, Qt::Key_Enter, Qt::KeypadModifier);

    QVERIFY(dialog.isVisible());
    QCOMPARE(notes->toPlainText(), dialog.m_notes);
}

void DialogsTest::focusStartsOnOk_data() {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("next stage") << "next stage";
    QTest::newRow("about") << "about";
    QTest::newRow("author") << "author";
}

void DialogsTest::focusStartsOnOk() {
    QFETCH(QString, dialog);

    const auto shown = MakeDialog(dialog);
    QWidget* focused = nullptr;
    ExecAndAct(*shown, [&focused](QDialog& modal) {
        // The pointer is still good after exec() returns, because closing hides the dialog and
        // `shown` keeps it alive to the end of the test.
        focused = KeyTarget(modal);
        modal.accept();
    });

    QVERIFY(focused != nullptr);
    QCOMPARE(focused->objectName(), ControlObjectName(ID_OK));
}

void DialogsTest::tabVisitsResultControlsInTemplateOrder() {
    CDlgNextStage dialog;
    QStringList visited;
    ExecAndAct(dialog, [&visited](QDialog& modal) {
        // The name is noted before Tab is pressed, so the first entry is where the focus starts.
        // Seven controls take the focus, and the eighth entry shows that Tab wraps round to OK.
        // The focus after the last press is not recorded.
        for (int step = 0; step < 8; ++step) {
            QWidget* focused = KeyTarget(modal);
            visited << focused->objectName();
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        modal.accept();
    });

    const QStringList expected = {"control1",    "control1000", "control1001", "control1002",
                                  "control1003", "control1004", "control1005", "control1"};
    QCOMPARE(visited, expected);
}

void DialogsTest::resultEditsAreReadOnlyWithTheirAlignmentAndFrame_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("styleFrame");

    // Only this edit does without the style's frame; the other five have it.
    QTest::newRow("Japanese message") << 1000 << int(Qt::AlignHCenter) << false;
    QTest::newRow("English message") << 1001 << int(Qt::AlignHCenter) << true;
    QTest::newRow("elapsed") << 1002 << int(Qt::AlignRight) << true;
    QTest::newRow("skipped") << 1003 << int(Qt::AlignRight) << true;
    QTest::newRow("current HP") << 1004 << int(Qt::AlignRight) << true;
    QTest::newRow("next stage aliens") << 1005 << int(Qt::AlignRight) << true;
}

void DialogsTest::resultEditsAreReadOnlyWithTheirAlignmentAndFrame() {
    QFETCH(int, id);
    QFETCH(int, alignment);
    QFETCH(bool, styleFrame);

    CDlgNextStage dialog;
    const auto* edit = FindControl<QLineEdit>(dialog, id);
    QVERIFY(edit != nullptr);

    QVERIFY(edit->isReadOnly());
    // The mask drops the vertical part: AlignRight with AlignVCenter is 0x82 and compares as 0x02.
    QCOMPARE(int(edit->alignment() & Qt::AlignHorizontal_Mask), alignment);
    QCOMPARE(edit->hasFrame(), styleFrame);
}

void DialogsTest::typingIntoReadOnlyControlsChangesNothing_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("id");

    QTest::newRow("author notes") << "author" << 1000;
    QTest::newRow("result message") << "next stage" << 1001;
    QTest::newRow("result number") << "next stage" << 1002;
}

void DialogsTest::typingIntoReadOnlyControlsChangesNothing() {
    QFETCH(QString, dialog);
    QFETCH(int, id);

    const auto shown = MakeDialog(dialog);
    // The messages are empty until a report is set, so without this the "result message" row would
    // stop at the check for text below. The cast gives null for the author dialog, which is left
    // as built.
    if (auto* result = qobject_cast<CDlgNextStage*>(shown.get())) {
        result->SetReport({OUTCOME_GOAL, 4321, 0, 0, 0});
    }
    shown->show();
    QWidget* control = FindWidget(*shown, ControlObjectName(id));
    QVERIFY(control != nullptr);
    const QString before = ControlText(control);
    // With no text to begin with, the deleting keys would have nothing to remove and the
    // comparison at the end would prove nothing.
    QVERIFY(!before.isEmpty());

    // The keys try different ways to edit: inserting, deleting the first and the last character,
    // cutting the whole selection, and undo, which must not take back the text the dialog itself
    // set.
    control->setFocus();
    QTest::keyClicks(control, "typed");
    QTest::keyClick(control, Qt::Key_Home);
    QTest::keyClick(control, Qt::Key_Delete);
    QTest::keyClick(control, Qt::Key_End);
    QTest::keyClick(control, Qt::Key_Backspace);
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(control, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(control, Qt::Key_Z, Qt::ControlModifier);

    QCOMPARE(ControlText(control), before);
}

void DialogsTest::dialogUnitsRoundHalfUp_data() {
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QRect>("pixels");

    // With base units 6 x 13: x * 6 / 4 and y * 13 / 8, halves rounded up.
    QTest::newRow("exact") << QRect(2, 8, 4, 16) << QRect(3, 13, 6, 26);
    // Here 1.5, 6.5, 4.5 and 19.5 become 2, 7, 5 and 20. Width and height are converted on their
    // own, not as the distance between converted edges: the right edge, 1 + 3 = 4 units, is 6
    // pixels, and 6 - 2 would give a width of 4, not 5.
    QTest::newRow("halves go up") << QRect(1, 4, 3, 12) << QRect(2, 7, 5, 20);
    QTest::newRow("below half goes down") << QRect(0, 1, 0, 3) << QRect(0, 2, 0, 5);
    QTest::newRow("origin") << QRect(0, 0, 0, 0) << QRect(0, 0, 0, 0);
}

void DialogsTest::dialogUnitsRoundHalfUp() {
    QFETCH(QRect, units);
    QFETCH(QRect, pixels);

    QCOMPARE(DialogUnitsToPixels(units, DialogBaseUnits{6, 13}), pixels);
    // The overload for a bare size must agree with the one for a rectangle, since windows are
    // sized with one and controls placed with the other.
    QCOMPARE(DialogUnitsToPixels(units.size(), DialogBaseUnits{6, 13}), pixels.size());
}

// IPAPGothic (the fallback for both template faces, installed by tools/dev) at the
// offscreen platform's 96 dpi: the mean width of the 52 letters, rounded, and the
// line height.
void DialogsTest::baseUnitsComeFromTheTemplateFont_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    QTest::newRow("next stage") << "next stage" << 7 << 12;
    // This template is set in 9 points and the other two in 8. The mean width rounds to 7 at both
    // sizes, so only the height tells them apart.
    QTest::newRow("about") << "about" << 7 << 13;
    QTest::newRow("author") << "author" << 7 << 12;
}

void DialogsTest::baseUnitsComeFromTheTemplateFont() {
    QFETCH(QString, dialog);
    QFETCH(int, x);
    QFETCH(int, y);

    // The temporary dialog lives until the end of this statement, long enough for its font to be
    // measured; only the copied units are used afterwards.
    const DialogBaseUnits base = BaseUnitsOf(MakeDialog(dialog)->font());
    QCOMPARE(base.x, x);
    QCOMPARE(base.y, y);
}

void DialogsTest::controlsArePlacedInPixelsFromDialogUnits_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("control");  // object name, label text or "icon"
    QTest::addColumn<QRect>("units");

    // At base units of 7 x 12 this is 222.25, 174, 87.5 and 21, so the button is placed at 222,
    // 174 with a size of 88 x 21 pixels.
    QTest::newRow("result OK") << "next stage"
                               << "control1" << QRect(127, 116, 50, 14);
    QTest::newRow("result message") << "next stage"
                                    << "control1000" << QRect(7, 7, 170, 14);
    QTest::newRow("result aliens") << "next stage"
                                   << "control1005" << QRect(91, 98, 63, 14);
    QTest::newRow("result label") << "next stage"
                                  << "Current HP:" << QRect(31, 82, 39, 8);
    QTest::newRow("about icon") << "about"
                                << "icon" << QRect(14, 14, 20, 20);
    QTest::newRow("about version") << "about"
                                   << "Kelmora, Version 0.5.0" << QRect(42, 14, 123, 8);
    QTest::newRow("about second line")
        << "about" << U8(VERSION_SECOND_LINE) << QRect(42, 26, 164, 8);
    QTest::newRow("about OK") << "about"
                              << "control1" << QRect(156, 40, 50, 14);
    QTest::newRow("author OK") << "author"
                               << "control1" << QRect(259, 279, 50, 14);
    QTest::newRow("author notes") << "author"
                                  << "control1000" << QRect(7, 7, 302, 267);
}

void DialogsTest::controlsArePlacedInPixelsFromDialogUnits() {
    QFETCH(QString, dialog);
    QFETCH(QString, control);
    QFETCH(QRect, units);

    const auto shown = MakeDialog(dialog);
    const QWidget* widget = FindWidget(*shown, control);
    QVERIFY(widget != nullptr);
    // The expected pixels come from the dialog's own font, so this checks only the template's
    // numbers and their use. The conversion and the base units are pinned to fixed values by the
    // tests above.
    QCOMPARE(widget->geometry(), DialogUnitsToPixels(units, BaseUnitsOf(shown->font())));
    QCOMPARE(widget->font(), shown->font());
}

void DialogsTest::dialogWindowHasTemplateCaptionFontAndFixedSize_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("families");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<QSize>("units");

    // With base units of 7 x 12, 184 x 137 units are 322 x 205.5, which makes a window of 322 x
    // 206 pixels. The families are compared as a list, so their order counts: the template's face
    // first, then the fallback.
    QTest::newRow("next stage") << "next stage"
                                << "Go To Next Stage" << QStringList{"MS Shell Dlg", "IPAPGothic"}
                                << 8 << QSize(184, 137);
    QTest::newRow("about") << "about" << U8("バージョン情報 Version Info.")
                           << QStringList{"MS UI Gothic", "IPAPGothic"} << 9 << QSize(213, 61);
    QTest::newRow("author") << "author" << U8("著者経歴 Author Carrer")
                            << QStringList{"MS Shell Dlg", "IPAPGothic"} << 8 << QSize(316, 300);
}

void DialogsTest::dialogWindowHasTemplateCaptionFontAndFixedSize() {
    QFETCH(QString, dialog);
    QFETCH(QString, caption);
    QFETCH(QStringList, families);
    QFETCH(int, pointSize);
    QFETCH(QSize, units);

    const auto shown = MakeDialog(dialog);
    shown->show();

    QCOMPARE(shown->windowTitle(), caption);
    QCOMPARE(shown->font().families(), families);
    QCOMPARE(shown->font().pointSize(), pointSize);
    QCOMPARE(shown->font().weight(), QFont::Normal);

    const QSize expected = DialogUnitsToPixels(units, BaseUnitsOf(shown->font()));
    QCOMPARE(shown->size(), expected);
    // Equal minimum and maximum sizes are what keep the window from being resized.
    QCOMPARE(shown->minimumSize(), expected);
    QCOMPARE(shown->maximumSize(), expected);
    QVERIFY(!shown->windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(shown->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // Qt gives an X window manager these as the Motif hints' functions and buttons.
    QVERIFY(!shown->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!shown->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    const QList<QSize> iconSizes = shown->windowIcon().availableSizes();
    for (const int side : ICON_SIZES) {
        // On failure the message names the side that is missing from the icon.
        QVERIFY2(iconSizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
    }
}

// Where Qt's own title bar would offer minimise and maximise (on GNOME), a dialog goes
// without it and has its own: the caption over the template's client area, whose controls
// keep their places below it, and a close box that closes the dialog as Esc does.
void DialogsTest::ownTitleBarHasTheCaptionAndACloseBoxAboveTheClientArea() {
    // Static storage gives these arrays addresses that are constant expressions, which a constexpr
    // template referring to them needs.
    static constexpr const char* FACES[] = {"IPAPGothic"};
    static constexpr ControlTemplate CONTROLS[] = {
        {ControlKind::DefaultPushButton, ID_OK, "OK", 10, 20, 50, 14, CS_VISIBLE | CS_TAB_STOP},
    };
    static constexpr DialogTemplate TEMPLATE = {1, "Own caption", FACES, 8, 400, 100, 60, CONTROLS};
    QDialog dialog;
    // Passing true asks for the own title bar directly, so the test does not depend on the desktop
    // it runs under.
    BuildDialog(dialog, TEMPLATE, true);
    const DialogBaseUnits base = BaseUnitsOf(dialog.font());

    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    const auto* caption = dialog.findChild<QWidget*>(QStringLiteral("caption"));
    QVERIFY(caption != nullptr);
    // The caption's height is not fixed by this test. It is read from the widget and then used as
    // the offset for the window's size and the button's place.
    QCOMPARE(caption->geometry(), QRect(0, 0, dialog.width(), caption->height()));
    // At base units of 7 x 12 the client area is 175 x 90 pixels, and the window is taller than
    // that by exactly the caption. OK then sits at x = 18 (17.5 rounded up) and 30 pixels below
    // the caption.
    QCOMPARE(dialog.size(),
             DialogUnitsToPixels(QSize(100, 60), base) + QSize(0, caption->height()));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(FindControl<QPushButton>(dialog, ID_OK)->geometry(),
             DialogUnitsToPixels(QRect(10, 20, 50, 14), base).translated(0, caption->height()));

    const int result = ExecAndAct(dialog, [](QDialog& modal) {
        QTest::mouseClick(modal.findChild<QWidget*>(QStringLiteral("captionClose")),
                          Qt::LeftButton);
    });
    // A click that failed to close the dialog would give LEFT_OPEN here, so Rejected shows that
    // the close box itself did it.
    QCOMPARE(result, int(QDialog::Rejected));
}

void DialogsTest::authorNotesShowTheWholeDiaryLineByLine() {
    CDlgAuthor dialog;
    dialog.show();
    const auto* notes = FindControl<QPlainTextEdit>(dialog, 1000);
    QVERIFY(notes != nullptr);
    // The source text ends its lines with CR LF, while the edit's plain text uses LF alone.
    // Splitting each by its own separator compares them line by line.
    const QStringList diaryLines = U8(AUTHOR_NOTES).split(QStringLiteral("\r\n"));
    // The count is pinned separately because the edit is filled from the same text: if lines were
    // lost from the source, the comparison below would still hold.
    QCOMPARE(diaryLines.size(), 267);

    const QString shown = notes->toPlainText();
    QCOMPARE(shown.split(QLatin1Char('\n')), diaryLines);
    // The member holds the text with its line ends already converted, equal to what the edit gives
    // back.
    QCOMPARE(dialog.m_notes, shown);
    // The edit keeps one block for each line, and with wrapping off each block takes up one row on
    // the screen.
    QCOMPARE(notes->blockCount(), 267);
    QVERIFY(!shown.contains(QLatin1Char('\r')));
    // The leading spaces belong to the diary's layout, so the first and last lines are checked
    // with them in place.
    QVERIFY(shown.startsWith(U8("       1998.03 はじまり / The beginning\n")));
    QVERIFY(shown.endsWith(QStringLiteral("\n               Playing time never ends.")));
    QCOMPARE(notes->lineWrapMode(), QPlainTextEdit::NoWrap);
    QVERIFY(notes->isReadOnly());
}

void DialogsTest::aboutDialogShowsNameVersionAndIcon() {
    CAboutDlg dialog;
    dialog.show();

    const QLabel* version = FindLabelWithText(dialog, QStringLiteral("Kelmora, Version 0.5.0"));
    QVERIFY(version != nullptr);
    // Plain text format shows the string literally; Qt's automatic format could take some strings
    // for rich text.
    QCOMPARE(version->textFormat(), Qt::PlainText);
    QVERIFY(FindLabelWithText(dialog, U8(VERSION_SECOND_LINE)) != nullptr);

    const QLabel* icon = FindIconLabel(dialog);
    QVERIFY(icon != nullptr);
    // Dividing out the pixmap's device pixel ratio gives a size that can be compared with the
    // label's on a scaled screen too.
    const QSize iconSize = icon->pixmap().deviceIndependentSize().toSize();
    // The icon is the largest square that fits its control. The control is 20 x 20 units, which at
    // base units of 7 x 13 is 35 x 33 pixels (32.5 rounded up), so the icon is 33 x 33 and not
    // stretched to 35.
    const QSize side = QSize(1, 1) * std::min(icon->width(), icon->height());
    QCOMPARE(iconSize, side);
}

// The macro supplies main() with the application object the widgets need. The moc file is included
// after it because the class is declared in a source file, and without it the meta-object would be
// undefined at link time.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
