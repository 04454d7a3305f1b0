/*
 * Checks the small widget helpers against real Qt objects: the wait cursor guard, the message
 * boxes and the layout of the About dialog. The box tests share one pattern: a handler is handed
 * to WhenModal, then the blocking call is made, and the handler inspects the open box and closes
 * it. Each of the caption and question tests therefore gets its result only after the box has
 * gone.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCursor>
#include <QMessageBox>
#include <QTest>

#include "app/about_dlg.h"
#include "platform/widgets/message_box_widget.h"
#include "platform/widgets/wait_cursor.h"
#include "tests/support/widget_test_support.h"

namespace {

// Looks at the top of Qt's stack of override cursors. The pointer is null when the stack is empty,
// so it is tested before the shape.
bool WaitCursorShown() {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// The expected depth of the cursor stack is 1 after outer, 2 after inner, then 1 after the first
// Restore. It stays 1 through the second Restore and the end of inner, and drops to 0 with outer.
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
        EXPECT_TRUE(WaitCursorShown());
    }
    // Null means that nothing is left on the stack, not just that another shape is on top.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(WidgetMessageSinkTest, WarningBoxWithTheCaptionAndOk) {
    WidgetMessageSink sink;
    // Set by the handler, so that a box that never appeared can't pass unnoticed.
    bool shown = false;
    WhenModal([&shown](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shown = true;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Quorvane Application"));
        EXPECT_EQ(box->text(), QStringLiteral("Not enough timers available for this window."));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButton(box->buttons().first()), QMessageBox::Ok);
        // Closes the box; Show is blocked until then.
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
    // Measured while the box is open, in its own font, since both numbers depend on the font and
    // style in use.
    WhenModal([&](QWidget* modal) {
        widthPx = modal->width();
        captionPx = modal->fontMetrics().horizontalAdvance(caption);
        static_cast<QMessageBox*>(modal)->buttons().first()->click();
    });
    sink.Show("Ok.", caption.toStdString());
    EXPECT_GT(captionPx, 0);
    EXPECT_GT(widthPx, captionPx) << "the title bar would cut the caption off";
}

// One box and one way to leave it, with the answer that Ask has to translate it into.
struct QuestionCase {
    QuestionButtons buttons;
    QMessageBox::StandardButton pressed;  // NoButton: Escape
    Answer answer;
};

class WidgetQuestionTest : public testing::TestWithParam<QuestionCase> {};

TEST_P(WidgetQuestionTest, QuestionBoxWithItsButtonsGivesTheAnswerPressed) {
    const QuestionCase& c = GetParam();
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
        // The default button is the one Enter presses: Yes or Save, depending on the set of
        // buttons.
        EXPECT_EQ(box->defaultButton(), box->button(yesNo ? QMessageBox::Yes : QMessageBox::Save));
        if (c.pressed == QMessageBox::NoButton) {
            // Escape goes to the box itself, as no button stands for it in the case.
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            box->button(c.pressed)->click();
        }
    });
    // Ask returns once the handler above has closed the box, so the answer and the flag can be
    // checked right after it.
    EXPECT_EQ(sink.Ask("Restore them?", c.buttons, "Quorvane"), c.answer);
    EXPECT_TRUE(shown);
}

// Escape has no answer of its own: it counts as No where there are two buttons and as Cancel where
// there are three.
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

TEST(AboutDlgLayoutTest, TidyInAnyFont) {
    CAboutDlg about;
    ExpectTidyLayout(about);
}

}  // namespace
