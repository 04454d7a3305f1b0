/*
 * Checks the app's widget helpers against real Qt widgets: the wait cursor, message and question
 * boxes, where a dialog goes beside a window, the path a save dialog gives back and the layout of
 * the About box. A modal call blocks the test body until its dialog closes, so those tests first
 * hand WhenModal a handler and then make the call; the handler inspects the dialog and has to
 * close it. Findings come back through captured locals or the call's own return value.
 * DialogPosition and FilterSuffix are plain functions, checked directly against tables of inputs.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "app/about_dlg.h"
#include "platform/widgets/dialog_placement.h"
#include "platform/widgets/message_box_widget.h"
#include "platform/widgets/save_file_dialog.h"
#include "platform/widgets/wait_cursor.h"
#include "tests/support/widget_test_support.h"

namespace {

// With no override cursor set Qt returns a null pointer, so that is tested before the shape is
// read. An override cursor of another shape counts as not shown.
bool WaitCursorShown() {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// Qt keeps override cursors on a stack, and a restore pops whatever is on top. Two guards put two
// cursors there; the first inner Restore() leaves one, and that one must survive the repeated call
// and the inner destructor until the outer guard goes out of scope.
TEST(WaitCursorTest, RestoredOnceByRestoreOrAtScopeEnd) {
    {
        WaitCursor outer;
        EXPECT_TRUE(WaitCursorShown());
        {
            WaitCursor inner;
            inner.Restore();
            EXPECT_TRUE(WaitCursorShown()) << "the outer guard still holds it";
            inner.Restore();  // a second call must not take the outer one's away
            EXPECT_TRUE(WaitCursorShown());
        }
        // The inner destructor has run by now. A guard already restored by hand must not pop the
        // stack a second time.
        EXPECT_TRUE(WaitCursorShown());
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(WidgetMessageSinkTest, WarningBoxWithTheCaptionAndOk) {
    WidgetMessageSink sink;
    // Set inside the handler: if no box came up, none of the handler's checks would run and the
    // test would otherwise pass.
    bool shown = false;
    WhenModal([&shown](QWidget* modal) {
        // The cast gives null for any other kind of dialog. ASSERT then returns from the lambda,
        // not from the test body.
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shown = true;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Quorvane Application"));
        EXPECT_EQ(box->text(), QStringLiteral("Not enough timers available for this window."));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButton(box->buttons().first()), QMessageBox::Ok);
        box->buttons().first()->click();
    });
    sink.Show("Not enough timers available for this window.", "Quorvane Application");
    EXPECT_TRUE(shown);
}

TEST(WidgetMessageSinkTest, ShortTextStillShowsTheWholeCaption) {
    WidgetMessageSink sink;
    const QString caption = QStringLiteral("Quorvane Application - a rather long caption");
    int widthPx = 0;
    int captionPx = 0;
    // Both widths are taken while the box is on screen, because the handler is the one place where
    // the test has a pointer to it.
    WhenModal([&](QWidget* modal) {
        widthPx = modal->width();
        captionPx = modal->fontMetrics().horizontalAdvance(caption);
        static_cast<QMessageBox*>(modal)->buttons().first()->click();
    });
    sink.Show("Ok.", caption.toStdString());
    // A caption measured as zero pixels would let the next comparison pass without proving
    // anything.
    EXPECT_GT(captionPx, 0);
    EXPECT_GT(widthPx, captionPx) << "the title bar would cut the caption off";
}

// One question: the buttons asked for, what the user presses and the answer Ask() must return for
// it.
struct QuestionCase {
    QuestionButtons buttons;
    QMessageBox::StandardButton pressed;  // NoButton: Escape
    Answer answer;
};

// Instantiated below with the prefix Buttons, so googletest registers it as
// Buttons/WidgetQuestionTest. The plain TESTs that use the bare name form a separate suite and
// take no parameter.
class WidgetQuestionTest : public testing::TestWithParam<QuestionCase> {};

TEST_P(WidgetQuestionTest, QuestionBoxWithItsButtonsGivesTheAnswerPressed) {
    const QuestionCase& c = GetParam();
    // The table has two button sets, so one flag is enough to pick the expected buttons and
    // default. A row with a third set would be held to Save, Discard and Cancel unless this is
    // extended.
    const bool yesNo = c.buttons == QuestionButtons::kYesNo;
    WidgetMessageSink sink;
    bool shown = false;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shown = true;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Quorvane"));
        EXPECT_EQ(box->text(), QStringLiteral("Restore them?"));
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->standardButtons(),
                  yesNo ? QMessageBox::Yes | QMessageBox::No
                        : QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        EXPECT_EQ(box->defaultButton(), box->button(yesNo ? QMessageBox::Yes : QMessageBox::Save));
        // NoButton names no button that could be clicked, which leaves it free to stand for the
        // key.
        if (c.pressed == QMessageBox::NoButton) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            box->button(c.pressed)->click();
        }
    });
    EXPECT_EQ(sink.Ask("Restore them?", c.buttons, "Quorvane"), c.answer);
    EXPECT_TRUE(shown);
}

// The NoButton rows fix what Escape means: No in a Yes/No box, and Cancel, not Discard, where
// there are three buttons, so that backing out does not throw work away.
INSTANTIATE_TEST_SUITE_P(
    Buttons, WidgetQuestionTest,
    testing::Values(
        QuestionCase{QuestionButtons::kYesNo, QMessageBox::Yes, Answer::kYes},
        QuestionCase{QuestionButtons::kYesNo, QMessageBox::No, Answer::kNo},
        QuestionCase{QuestionButtons::kYesNo, QMessageBox::NoButton, Answer::kNo},
        QuestionCase{QuestionButtons::kSaveDiscardCancel, QMessageBox::Save, Answer::kSave},
        QuestionCase{QuestionButtons::kSaveDiscardCancel, QMessageBox::Discard, Answer::kDiscard},
        QuestionCase{QuestionButtons::kSaveDiscardCancel, QMessageBox::Cancel, Answer::kCancel},
        QuestionCase{QuestionButtons::kSaveDiscardCancel, QMessageBox::NoButton, Answer::kCancel}));

// Alt and a letter answers every question: each button has its own underlined letter.
TEST(WidgetQuestionTest, EveryButtonHasItsOwnMnemonic) {
    struct Case {
        QuestionButtons buttons;
        // Button texts as Qt holds them, with the ampersand in front of the underlined letter.
        QStringList texts;
    };
    for (const Case& c :
         {Case{QuestionButtons::kYesNo, {"&Yes", "&No"}},
          Case{QuestionButtons::kYesNoDefaultNo, {"&Yes", "&No"}},
          Case{QuestionButtons::kSaveDiscardCancel, {"&Save", "&Discard", "&Cancel"}},
          Case{QuestionButtons::kContinueNewCancel, {"C&ontinue", "Start &new", "&Cancel"}}}) {
        WidgetMessageSink sink;
        QStringList texts;
        WhenModal([&texts](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* button : box->buttons()) {
                texts.append(button->text());
            }
            QTest::keyClick(box, Qt::Key_Escape);
        });
        sink.Ask("Go on?", c.buttons, "Quorvane");
        // The order of the buttons is not under test. Sorting both lists compares their contents
        // alone, and a missing or doubled button still shows up.
        texts.sort();
        QStringList expected = c.texts;
        expected.sort();
        EXPECT_EQ(texts, expected);
        // Lower case, so that letters differing only in case collide. "C&ontinue", "Start &new"
        // and "&Cancel" give o, n and c: three letters for three buttons. With "&Continue" the set
        // would hold two.
        QSet<QChar> letters;
        for (const QString& text : texts) {
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            // Without this stop a text lacking an ampersand would give amp = -1, and at(0) would
            // count its first letter as if it were underlined.
            ASSERT_GE(amp, 0) << text.toStdString();
            letters.insert(text.at(amp + 1).toLower());
        }
        EXPECT_EQ(letters.size(), texts.size()) << "two buttons share a letter";
    }
}

// Continue and Start new are answers of their own; Escape gives up.
TEST(WidgetQuestionTest, ContinueOrStartNewGivesTheAnswerPressed) {
    struct Case {
        const char* pressed;  // nullptr: Escape
        Answer answer;
    };
    for (const Case& c : {Case{"C&ontinue", Answer::kContinue},
                          Case{"Start &new", Answer::kStartNew}, Case{nullptr, Answer::kCancel}}) {
        WidgetMessageSink sink;
        WhenModal([&c](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            // Checked before anything is pressed, in each of the three rounds: Enter on this box
            // means going on with what is there.
            EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("C&ontinue"));
            if (c.pressed == nullptr) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                PressButton(box, c.pressed);
            }
        });
        EXPECT_EQ(sink.Ask("Continue?", QuestionButtons::kContinueNewCancel, "Quorvane"), c.answer)
            << (c.pressed ? c.pressed : "Escape");
    }
}

// Worked by hand: the dialog beside the window where the screen has room, else the place that
// covers least of it.
struct PlacementCase {
    // Becomes part of the test's name through the lambda below, so it must be unique in the table
    // and made of letters, digits or underscores.
    const char* name;
    // Screen, window and result share one coordinate system, and a screen need not start at zero:
    // the second screen in the table starts at x = 1920.
    QRect screen;
    QRect window;
    QSize dialog;
    QPoint expected;
};

class DialogPositionTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(DialogPositionTest, BesideTheWindowOrCoveringLeastOfIt) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(DialogPosition(c.screen, c.window, c.dialog), c.expected);
}

// The sides are tried right, left, then below. "Right": the window ends at x = 100 + 1000 = 1100
// and 1100 + 420 fits in 1920. "LeftWhenTheRightIsFull": it ends at 1800, leaving 120, so the
// dialog goes to 800 - 420 = 380. "BelowAFullWidthWindow": 1040 - 700 leaves 340 for a height of
// 300, with x = 1920 - 420 = 1500. A dialog larger than the screen starts at the screen's top left
// corner.
INSTANTIATE_TEST_SUITE_P(
    Screens, DialogPositionTest,
    testing::Values(
        // A wide screen: beside the window wherever it stands.
        PlacementCase{"Right", {0, 0, 1920, 1040}, {100, 100, 1000, 700}, {420, 460}, {1100, 100}},
        PlacementCase{"LeftWhenTheRightIsFull",
                      {0, 0, 1920, 1040},
                      {800, 100, 1000, 700},
                      {420, 460},
                      {380, 100}},
        PlacementCase{"BelowAFullWidthWindow",
                      {0, 0, 1920, 1040},
                      {0, 0, 1920, 700},
                      {420, 300},
                      {1500, 700}},
        // Nothing is better than the first: the top right, inside the screen.
        PlacementCase{
            "MaximisedTopRight", {0, 0, 1920, 1040}, {0, 0, 1920, 1040}, {420, 460}, {1500, 0}},
        PlacementCase{
            "SecondScreen", {1920, 0, 800, 600}, {1920, 0, 400, 300}, {330, 430}, {2320, 0}},
        // 800 x 600: 330 x 390 of the window covered at the bottom right, 330 x 430 at the top.
        PlacementCase{
            "SmallScreenBottom", {0, 0, 800, 600}, {0, 0, 800, 560}, {330, 430}, {470, 170}},
        // 30 x 180 covered at the screen's bottom right; 30 x 300 at its right, beside.
        PlacementCase{
            "SmallScreenCorner", {0, 0, 800, 600}, {100, 50, 400, 300}, {330, 430}, {470, 170}},
        PlacementCase{
            "LargerThanTheScreen", {0, 0, 800, 600}, {0, 0, 800, 600}, {900, 700}, {0, 0}}),
    [](const testing::TestParamInfo<PlacementCase>& test) { return std::string(test.param.name); });

// A suffix comes from a filter with exactly one pattern and a real extension. Wildcard extensions,
// several patterns and an empty filter give an empty string, which leaves the choice to the
// caller.
TEST(FilterSuffixTest, OneSuffixOrNone) {
    struct Case {
        const char* filter;
        const char* suffix;
    };
    for (const Case& c :
         {Case{"PNG pictures (*.png)", "png"}, Case{"PDF files (*.pdf)", "pdf"},
          Case{"SVG drawings (*.svg)", "svg"}, Case{"All files (*.*)", ""},
          Case{"All files (*)", ""}, Case{"Pictures (*.png *.svg)", ""}, Case{"", ""}}) {
        EXPECT_EQ(FilterSuffix(QString::fromLatin1(c.filter)), QString::fromLatin1(c.suffix))
            << c.filter;
    }
}

// What the user types and the filter chosen, and the path the dialog gives back.
struct SuffixCase {
    const char* name;
    int filter;  // index in the list
    const char* typed;
    const char* path;  // under the dialog's folder
};

class ChooseFileToWriteTest : public testing::TestWithParam<SuffixCase> {};

TEST_P(ChooseFileToWriteTest, AddsTheChosenFiltersSuffixToANameWithout) {
    const SuffixCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WhenModal([&c](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export"));
        // These are the object names inside Qt's own file dialog. A native platform dialog has no
        // such child widgets, and the asserts below would stop the handler.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(types, nullptr);
        ASSERT_NE(name, nullptr);
        // A key press makes the combo box emit activated, which the file dialog listens to;
        // setCurrentIndex() would change the text shown without that signal. The list starts at
        // its first entry, so the index equals the number of presses.
        for (int i = 0; i < c.filter; ++i) {
            QTest::keyClick(types, Qt::Key_Down);  // as the user picks it
        }
        name->setText(QString::fromLatin1(c.typed));
        // QFileDialog makes accept() protected while QDialog has it public. The call is virtual,
        // so the file dialog's own version still runs, as if its button had been pressed.
        static_cast<QDialog*>(dialog)->accept();
    });
    const QString chosen = ChooseFileToWrite(
        nullptr, QStringLiteral("Export"), dir.path(),
        QStringLiteral("PNG pictures (*.png);;SVG drawings (*.svg);;All files (*.*)"));
    EXPECT_EQ(chosen, dir.filePath(QString::fromLatin1(c.path)));
}

// A suffix the user typed wins over the filter, in the case it was typed. For a bare name the
// filter decides, and since "*.*" has no suffix to give, the third row falls back to the first
// filter's png.
INSTANTIATE_TEST_SUITE_P(
    Names, ChooseFileToWriteTest,
    testing::Values(SuffixCase{"FirstFilter", 0, "run", "run.png"},
                    SuffixCase{"SecondFilter", 1, "run", "run.svg"},
                    SuffixCase{"AllFilesTakesTheFirsts", 2, "run", "run.png"},
                    SuffixCase{"SuffixTypedIsKept", 0, "run.svg", "run.svg"},
                    SuffixCase{"UpperCaseSuffixIsKept", 1, "run.PNG", "run.PNG"}),
    [](const testing::TestParamInfo<SuffixCase>& test) { return std::string(test.param.name); });

// The replace question is asked of the file that will be written, suffix and all.
TEST(ChooseFileToWriteReplaceTest, AsksAboutTheNameWithItsSuffix) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // The inner scope closes the file, leaving an empty run.png on disk before the dialog
        // looks for it.
        QFile existing(dir.filePath(QStringLiteral("run.png")));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    }
    QString asked;
    WhenModal([&asked](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("run");
        // Registered from within the first handler because accept() below opens the question and
        // does not return until it is answered.
        WhenModal([&asked](QWidget* question) {
            auto* box = qobject_cast<QMessageBox*>(question);
            ASSERT_NE(box, nullptr);
            asked = box->text();
            box->button(QMessageBox::Yes)->click();
        });
        static_cast<QDialog*>(dialog)->accept();
    });
    const QString chosen = ChooseFileToWrite(nullptr, QStringLiteral("Export"), dir.path(),
                                             QStringLiteral("PNG pictures (*.png)"));
    EXPECT_EQ(chosen, dir.filePath(QStringLiteral("run.png")));
    // The name typed was "run", which does not exist. Asked before the suffix was added, there
    // would be no question and this string would stay empty.
    EXPECT_TRUE(asked.contains(QStringLiteral("run.png"))) << asked.toStdString();
}

// The dialog is built and measured directly, not run modally, so no handler is needed to close it.
TEST(AboutDlgLayoutTest, TidyInAnyFont) {
    CAboutDlg about;
    ExpectTidyLayout(about);
}

}  // namespace
