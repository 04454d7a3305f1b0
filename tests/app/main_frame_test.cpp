/*
 * Runs the real main frame and looks at it from outside: its title, menus, toolbar, tooltips,
 * shortcuts and the routing of commands. Commands start from an action, a typed key or
 * RouteCommand; the frame asks its command target whether the id is enabled and only then hands it
 * over. FakeView is that target, with sets the tests edit to switch its answers and a log of the
 * ids that arrived. The frame starts without a target, so a test that needs one calls
 * SetCommandTarget first, and tests that depend on focus or visibility call ShowActive.
 */
#include "app/main_frame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QHelpEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolTip>
#include <set>
#include <vector>

#include "platform/widgets/command_ids.h"
#include "tests/support/widget_test_support.h"

namespace {

// Stands in for the view: a switchable update rule per command, and a log of what ran.
class FakeView : public CommandTarget {
public:
    bool IsCommandEnabled(int id) const override { return enabled.count(id) != 0; }
    void OnCommand(int id) override { received.push_back(id); }
    bool IsCommandChecked(int id) const override { return checked.count(id) != 0; }
    // Changes the rule and reports it, so the frame refreshes its actions at once. Tests that edit
    // the sets directly leave the report out on purpose, to see when the frame asks again by
    // itself.
    void SetEnabled(int id, bool on) {
        if (on) {
            enabled.insert(id);
        } else {
            enabled.erase(id);
        }
        CommandStateChanged();
    }

    std::set<int> enabled;
    std::set<int> checked;
    // Keeps order and repeats, so a command delivered twice fails a comparison with a single id.
    std::vector<int> received;
};

// What a menu shows: item texts, "-" for a separator.
std::vector<QString> MenuTexts(const QList<QAction*>& actions) {
    std::vector<QString> texts;
    for (const QAction* action : actions) {
        texts.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

class MainFrameTest : public ::testing::Test {
protected:
    // Shows the frame and waits until the window system has made it active. Before that, isVisible
    // is false for the frame and its children alike, and keyboard focus is not settled.
    void ShowActive() {
        frame.show();
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    }
    // The index is the place in the menu bar: 0 File, 1 Control, 2 View, 3 Help.
    QMenu* Popup(int index) const { return frame.menuBar()->actions().at(index)->menu(); }

    CMainFrame frame;
    FakeView view;
};

TEST_F(MainFrameTest, TitleNamesTheApplicationFirst) {
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Quorvane - Untitled"));
    frame.SetDocumentTitle(QStringLiteral("run1.dat"));
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Quorvane - run1.dat"));
}

TEST_F(MainFrameTest, MenuTextsAndOrder) {
    using Texts = std::vector<QString>;
    EXPECT_EQ(MenuTexts(frame.menuBar()->actions()),
              (Texts{"&File", "&Control", "&View", "&Help"}));
    // The tab splits an item's label from the shortcut text drawn at the right; it is part of the
    // action's text, so it is compared too.
    EXPECT_EQ(MenuTexts(Popup(0)->actions()),
              (Texts{"&Open...	Ctrl+O", "&Save	Ctrl+S", "&Export chart...", "Export &report...",
                     "-", "&1", "&2", "&3", "&4", "-", "E&xit"}));
    EXPECT_EQ(MenuTexts(Popup(1)->actions()),
              (Texts{"&Add volume\t+", "R&un method...", "Ser&ies...", "-", "&Save data", "-",
                     "&Connect", "&Disconnect", "-", "C&lear data", "-", "&Results...",
                     "Calibrate &electrode...", "&Methods..."}));
    EXPECT_EQ(MenuTexts(Popup(2)->actions()),
              (Texts{"&Toolbar", "-", "&First derivative", "&Endpoints", "&pH", "-",
                     "&Determinations..."}));
    EXPECT_EQ(MenuTexts(Popup(3)->actions()), (Texts{"&Quorvane Help", "-", "&About Quorvane..."}));
    // Help's key is set as a real key sequence on the action, and its menu text carries no tab
    // part.
    EXPECT_EQ(frame.CommandAction(ID_HELP)->shortcut(), QKeySequence(Qt::Key_F1));
}

TEST_F(MainFrameTest, EveryMenuAndItemHasAMnemonicThatIsUniqueInItsMenu) {
    // Gives the letter after the first ampersand in lower case, so "E&xit" gives x and "R&un
    // method..." gives u. A text with no ampersand, or with one at its very end, gives a null
    // QChar.
    const auto mnemonic = [](const QString& text) {
        const int amp = text.indexOf(QLatin1Char('&'));
        return amp < 0 || amp + 1 >= text.size() ? QChar() : text.at(amp + 1).toLower();
    };
    std::set<QChar> menus;
    for (QAction* popup : frame.menuBar()->actions()) {
        const QChar key = mnemonic(popup->text());
        ASSERT_FALSE(key.isNull()) << popup->text().toStdString();
        // insert reports false in second when the letter is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(menus.insert(key).second) << popup->text().toStdString();
        // A new set for each menu: S may serve both Save under File and Save data under Control,
        // but not twice in one menu.
        std::set<QChar> items;
        for (const QAction* item : popup->menu()->actions()) {
            if (item->isSeparator()) {
                continue;
            }
            const QChar itemKey = mnemonic(item->text());
            ASSERT_FALSE(itemKey.isNull()) << item->text().toStdString();
            EXPECT_TRUE(items.insert(itemKey).second) << item->text().toStdString();
        }
    }
}

TEST_F(MainFrameTest, ThePlusShortcutIsShownButIsNoKeySequence) {
    // The item shows "+", while only the typed character triggers it: a key sequence would
    // make Ctrl+Plus or the keypad's own key behave differently from the character.
    const QAction* addVolume = frame.CommandAction(ID_CONTROL_ADDVOLUME);
    EXPECT_TRUE(addVolume->shortcut().isEmpty());
    EXPECT_TRUE(addVolume->text().endsWith(QStringLiteral("\t+")));
}

TEST_F(MainFrameTest, EveryToolbarButtonAndMenuItemHasATipForTheStatusBar) {
    for (QAction* action : frame.ToolBar()->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        EXPECT_FALSE(action->toolTip().isEmpty()) << action->text().toStdString();
        EXPECT_FALSE(action->statusTip().isEmpty()) << action->text().toStdString();
    }
    for (QAction* popup : frame.menuBar()->actions()) {
        for (const QAction* item : popup->menu()->actions()) {
            EXPECT_TRUE(item->isSeparator() || !item->statusTip().isEmpty())
                << item->text().toStdString();
        }
    }
}

// A checkable item shows the mark its target gives, also after the item was triggered: the
// target's state, not the action's own toggle, decides.
TEST_F(MainFrameTest, CheckMarksFollowTheTarget) {
    frame.SetCommandTarget(&view);
    view.SetEnabled(ID_VIEW_ENDPOINTS, true);
    QAction* endpoints = frame.CommandAction(ID_VIEW_ENDPOINTS);
    ASSERT_TRUE(endpoints->isCheckable());
    EXPECT_FALSE(endpoints->isChecked());
    // Put in without a report, so the mark appears only after UpdateCommandUI has asked the target
    // again.
    view.checked.insert(ID_VIEW_ENDPOINTS);
    frame.UpdateCommandUI();
    EXPECT_TRUE(endpoints->isChecked());
    // Triggering a checkable QAction flips its own mark, here from on to off. The frame has to set
    // it back from the target, which still says checked.
    endpoints->trigger();  // the fake keeps its state
    EXPECT_EQ(view.received, std::vector<int>{ID_VIEW_ENDPOINTS});
    EXPECT_TRUE(endpoints->isChecked());
    frame.SetCommandTarget(nullptr);
    EXPECT_FALSE(endpoints->isChecked()) << "no target, no mark";
}

TEST_F(MainFrameTest, EnabledStatesAtStart) {
    // No target is set yet, so commands that only a target could carry out are disabled, while
    // exit and the toolbar switch, which the frame handles itself, are enabled.
    for (const int id : {ID_CONTROL_ADDVOLUME, ID_CONTROL_SAVEDATA, ID_CONTROL_CONNECT,
                         ID_CONTROL_DISCONNECT, ID_CONTROL_CLEARDATA}) {
        EXPECT_FALSE(frame.CommandAction(id)->isEnabled()) << id;
    }
    for (const int id : {ID_APP_EXIT, ID_VIEW_TOOLBAR}) {
        EXPECT_TRUE(frame.CommandAction(id)->isEnabled()) << id;
    }
    // No handler: the edit and pane accelerators do nothing.
    for (const int id :
         {ID_EDIT_COPY, ID_EDIT_CUT, ID_EDIT_PASTE, ID_EDIT_UNDO, ID_NEXT_PANE, ID_PREV_PANE}) {
        EXPECT_FALSE(frame.CommandAction(id)->isEnabled()) << id;
    }
    // The toolbar's mark is read once the window is up, since a toolbar is not visible before its
    // window is.
    ShowActive();
    EXPECT_TRUE(frame.CommandAction(ID_VIEW_TOOLBAR)->isChecked());
}

TEST_F(MainFrameTest, ToolbarButtonsAndDocking) {
    QToolBar* bar = frame.ToolBar();
    const QList<QAction*> buttons = bar->actions();
    // Three buttons and two separators. The buttons are the same QAction objects that
    // CommandAction returns, so one enabled state serves both menu and toolbar.
    ASSERT_EQ(buttons.size(), 5);
    EXPECT_EQ(buttons[0], frame.CommandAction(ID_CONTROL_SAVEDATA));
    EXPECT_TRUE(buttons[1]->isSeparator());
    EXPECT_EQ(buttons[2], frame.CommandAction(ID_CONTROL_ADDVOLUME));
    EXPECT_TRUE(buttons[3]->isSeparator());
    EXPECT_EQ(buttons[4], frame.CommandAction(ID_APP_ABOUT));
    for (const int index : {0, 2, 4}) {
        EXPECT_FALSE(buttons[index]->icon().isNull()) << index;
    }
    EXPECT_EQ(frame.toolBarArea(bar), Qt::TopToolBarArea);
    EXPECT_TRUE(bar->isMovable());
    EXPECT_TRUE(bar->isFloatable());
    EXPECT_EQ(bar->allowedAreas(), Qt::AllToolBarAreas);
    for (const Qt::ToolBarArea side :
         {Qt::LeftToolBarArea, Qt::BottomToolBarArea, Qt::RightToolBarArea, Qt::TopToolBarArea}) {
        // Adding a toolbar the window already holds moves it to the given side instead of making a
        // second one. Top comes last, so the bar ends where it began.
        frame.addToolBar(side, bar);
        EXPECT_EQ(frame.toolBarArea(bar), side);
    }
}

TEST_F(MainFrameTest, EveryToolbarButtonShowsItsTooltip) {
    ShowActive();
    QToolBar* bar = frame.ToolBar();
    struct Case {
        int id;
        QString tip;
    };
    for (const Case& c : {Case{ID_CONTROL_SAVEDATA, QStringLiteral("Save data")},
                          Case{ID_CONTROL_ADDVOLUME, QStringLiteral("Add volume (+)")},
                          Case{ID_APP_ABOUT, QStringLiteral("About")}}) {
        QToolTip::hideText();
        // hideText may take effect only after a delay. Without the wait, the tip of the previous
        // button could still be up and be read as this one's.
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        QWidget* button = bar->widgetForAction(frame.CommandAction(c.id));
        const QPoint inside = button->rect().center();
        // Sends the event that a resting mouse would cause, so the test needs neither a real
        // pointer nor the hover delay. The event takes the position twice, in the button's
        // coordinates and in the screen's.
        QHelpEvent hover(QEvent::ToolTip, inside, button->mapToGlobal(inside));
        QApplication::sendEvent(button, &hover);
        // When no tip is up, an empty string is compared, so a missing tip fails just as a wrong
        // one does.
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.tip) << c.id;
    }
    // The tooltip is shared by the whole application, so it is not left up for the next test.
    QToolTip::hideText();
}

TEST_F(MainFrameTest, ViewToolbarHidesAndShowsTheToolbarInItsPlace) {
    ShowActive();
    QAction* toggle = frame.CommandAction(ID_VIEW_TOOLBAR);
    // Moved away from the top, where it starts, so that the last check can tell a toolbar that
    // kept its place from one put back at the default side.
    frame.addToolBar(Qt::LeftToolBarArea, frame.ToolBar());

    toggle->trigger();
    EXPECT_FALSE(frame.ToolBar()->isVisible());
    EXPECT_FALSE(toggle->isChecked());

    toggle->trigger();
    EXPECT_TRUE(frame.ToolBar()->isVisible());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(frame.toolBarArea(frame.ToolBar()), Qt::LeftToolBarArea);
}

TEST_F(MainFrameTest, UpdateRulesOfTheTargetReachMenuAndToolbar) {
    frame.SetCommandTarget(&view);
    EXPECT_FALSE(frame.CommandAction(ID_CONTROL_CONNECT)->isEnabled());

    view.SetEnabled(ID_CONTROL_CONNECT, true);  // the target reports the change
    EXPECT_TRUE(frame.CommandAction(ID_CONTROL_CONNECT)->isEnabled());
    EXPECT_FALSE(frame.CommandAction(ID_CONTROL_SAVEDATA)->isEnabled());

    // A rule that changed without a report is applied before the menu shows.
    view.enabled.insert(ID_CONTROL_SAVEDATA);
    // Emits the signal Qt sends just before a menu opens, so the refresh is tested without popping
    // the menu up.
    emit Popup(1)->aboutToShow();
    EXPECT_TRUE(frame.CommandAction(ID_CONTROL_SAVEDATA)->isEnabled());

    frame.SetCommandTarget(nullptr);
    EXPECT_FALSE(frame.CommandAction(ID_CONTROL_CONNECT)->isEnabled());
}

TEST_F(MainFrameTest, RoutingAsksTheRuleAgain) {
    frame.SetCommandTarget(&view);
    view.SetEnabled(ID_CONTROL_CLEARDATA, true);
    // The action still has its enabled state from the last report, so only a fresh question to the
    // target can stop the command.
    view.enabled.clear();  // changed since the last update, without a report
    frame.RouteCommand(ID_CONTROL_CLEARDATA);
    EXPECT_TRUE(view.received.empty());

    // The second half shows that the log stayed empty because of the rule and not for want of a
    // route: with the rule back on, the same command arrives exactly once.
    view.SetEnabled(ID_CONTROL_CLEARDATA, true);
    frame.CommandAction(ID_CONTROL_CLEARDATA)->trigger();
    EXPECT_EQ(view.received, std::vector<int>{ID_CONTROL_CLEARDATA});
}

TEST_F(MainFrameTest, ExitClosesTheWindow) {
    // The frame must be visible first, or the check below would hold without the exit command
    // doing anything.
    ShowActive();
    frame.CommandAction(ID_APP_EXIT)->trigger();
    EXPECT_FALSE(frame.isVisible());
}

// A key press as the keyboard delivers it: the key, its modifiers and the typed text.
struct PlusKeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    // What is expected once Add volume is enabled; while it is disabled, no case may fire.
    bool fires;
};

// MainFrameTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PlusAcceleratorTest : public MainFrameTest,
                            public ::testing::WithParamInterface<PlusKeyCase> {};

TEST_P(PlusAcceleratorTest, TypedPlusReachesAddVolumeOnlyWhileEnabled) {
    const PlusKeyCase& c = GetParam();
    frame.SetCommandTarget(&view);
    ShowActive();
    QWidget* focus = frame.View();
    focus->setFocusPolicy(Qt::StrongFocus);
    focus->setFocus();

    // The same press is sent twice, first with the command disabled and then enabled. The log is
    // not cleared in between, so it must still be empty after the first.
    QTest::sendKeyEvent(QTest::Press, focus, c.key, QString::fromLatin1(c.text), c.modifiers);
    EXPECT_TRUE(view.received.empty()) << "disabled Add volume ran";

    view.SetEnabled(ID_CONTROL_ADDVOLUME, true);
    QTest::sendKeyEvent(QTest::Press, focus, c.key, QString::fromLatin1(c.text), c.modifiers);
    const std::vector<int> expected =
        c.fires ? std::vector<int>{ID_CONTROL_ADDVOLUME} : std::vector<int>{};
    EXPECT_EQ(view.received, expected);
}

// Shift and keypad presses fire because "+" is what they type, whichever key made it. With Ctrl or
// Alt the key and text are the same, yet nothing may run. The names become part of the test names,
// so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, PlusAcceleratorTest,
    ::testing::Values(
        PlusKeyCase{"ShiftEqualsOnUsLayout", Qt::Key_Plus, Qt::ShiftModifier, "+", true},
        PlusKeyCase{"KeypadPlus", Qt::Key_Plus, Qt::KeypadModifier, "+", true},
        PlusKeyCase{"PlusKeyOfItsOwn", Qt::Key_Plus, Qt::NoModifier, "+", true},
        PlusKeyCase{"EqualsWithoutShift", Qt::Key_Equal, Qt::NoModifier, "=", false},
        PlusKeyCase{"KeypadMinus", Qt::Key_Minus, Qt::KeypadModifier, "-", false},
        PlusKeyCase{"CtrlPlus", Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, "+", false},
        PlusKeyCase{"AltPlus", Qt::Key_Plus, Qt::AltModifier | Qt::ShiftModifier, "+", false}),
    [](const ::testing::TestParamInfo<PlusKeyCase>& test) { return test.param.name; });

TEST_F(MainFrameTest, PlusTypedInAnotherWindowIsNotTheFramesAccelerator) {
    frame.SetCommandTarget(&view);
    view.SetEnabled(ID_CONTROL_ADDVOLUME, true);
    // A separate top-level window, not a child of the frame. The command is enabled and the key is
    // one that fires in the frame, so the window is the only thing that can keep the log empty.
    QWidget other;
    other.show();
    QTest::sendKeyEvent(QTest::Press, &other, Qt::Key_Plus, QStringLiteral("+"), Qt::ShiftModifier);
    EXPECT_TRUE(view.received.empty());
}

}  // namespace
