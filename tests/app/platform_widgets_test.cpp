#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCursor>
#include <QMessageBox>

#include "app/about_dlg.h"
#include "platform/widgets/message_box_widget.h"
#include "platform/widgets/wait_cursor.h"
#include "tests/support/widget_test_support.h"

namespace {

bool WaitCursorShown() {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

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
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(WidgetMessageSinkTest, WarningBoxWithTheCaptionAndOk) {
    WidgetMessageSink sink;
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
        box->buttons().first()->click();
    });
    sink.Show("Not enough timers available for this window.", "Quorvane Application");
    EXPECT_TRUE(shown);
}

TEST(AboutDlgLayoutTest, TidyInAnyFont) {
    CAboutDlg about;
    ExpectTidyLayout(about);
}

}  // namespace
