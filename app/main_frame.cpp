/*
 * Turns the command tables into one QAction per id and shares that action between menu, toolbar
 * and accelerators. A triggered action goes through RouteCommand, which checks the enabled rule
 * and passes the id to the view's target, the application's target or the frame itself.
 * UpdateCommandUI copies the targets' current state back onto the actions; it runs when a menu
 * opens, when the view's target reports a change and after each command carried out. The
 * constructor's order matters, because menu, toolbar and accelerators look their actions up in
 * m_actions, which CreateActions fills.
 */
#include "app/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "app/character_accelerator.h"
#include "app/command_table.h"
#include "app/icons.h"
#include "platform/widgets/command_ids.h"

namespace {

const QString kFrameTitle = QStringLiteral("Quorvane");
constexpr QSize kInitialSize{800, 600};

}  // namespace

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    CreateToolBar();  // first: View > Toolbar is the toolbar's own toggle
    CreateActions();
    CreateMenu();
    FillToolBar();
    CreateAccelerators();
    statusBar();  // made now: the view's state fields live in it
    SetView(new QWidget);
    SetDocumentTitle(QStringLiteral("Untitled"));
    resize(kInitialSize);
    UpdateCommandUI();
}

CMainFrame::~CMainFrame() {
    // The targets may outlive the frame; they must not call back into it.
    if (m_pCommandTarget) {
        // A view that is both target and central widget is still alive here: the base class
        // deletes child widgets after this body has run.
        m_pCommandTarget->SetCommandStateListener(nullptr);
    }
}

void CMainFrame::CreateToolBar() {
    m_wndToolBar = new QToolBar(QStringLiteral("Toolbar"), this);
    m_wndToolBar->setObjectName(QStringLiteral("toolbar"));
    m_wndToolBar->setIconSize(kToolbarImageSize);
    m_wndToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_wndToolBar->setMovable(true);  // shows the grip
    m_wndToolBar->setFloatable(true);
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
}

void CMainFrame::CreateActions() {
    for (const CommandInfo& command : Commands()) {
        QAction* action = nullptr;
        // This action is not connected to RouteCommand; Qt's own toggle does the work.
        if (command.id == ID_VIEW_TOOLBAR) {
            // Shows and hides the toolbar and carries the check mark while it is visible.
            action = m_wndToolBar->toggleViewAction();
        } else {
            action = new QAction(this);
            const int id = command.id;
            // The id is captured by value, since the loop variable is gone by the time the action
            // fires.
            connect(action, &QAction::triggered, this, [this, id] { RouteCommand(id); });
        }
        if (command.text) {
            action->setText(QString::fromLatin1(command.text));
        }
        if (command.icon) {
            action->setIcon(ToolbarIcon(command.icon));
            // The icons belong to the toolbar; menu items show text only.
            action->setIconVisibleInMenu(false);
        }
        if (command.toolTip) {
            action->setToolTip(QString::fromLatin1(command.toolTip));
        }
        if (command.checkable) {
            action->setCheckable(true);
        }
        if (command.statusTip) {
            action->setStatusTip(QString::fromLatin1(command.statusTip));
        }
        m_actions[command.id] = action;
    }
}

void CMainFrame::CreateMenu() {
    for (const MenuPopup& popup : MainMenu()) {
        QMenu* menu = menuBar()->addMenu(QString::fromLatin1(popup.text));
        for (const int id : popup.items) {
            if (id == kSeparator) {
                menu->addSeparator();
            } else {
                // at() throws for an id without a row in Commands(), so a menu entry needs its
                // command row first. The toolbar and the key accelerators look ids up the same
                // way.
                menu->addAction(m_actions.at(id));
            }
        }
        // Refreshed just before the menu appears, so changes that no target reported are picked up
        // too.
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
    }
}

void CMainFrame::FillToolBar() {
    for (const int id : ToolbarButtons()) {
        if (id == kSeparator) {
            m_wndToolBar->addSeparator();
            continue;
        }
        QAction* action = m_actions.at(id);
        m_wndToolBar->addAction(action);
        // A button shows its action's text as a tooltip unless told otherwise; only the
        // buttons with a tooltip of their own may show one.
        if (!FindCommand(id)->toolTip) {
            m_wndToolBar->widgetForAction(action)->installEventFilter(this);
        }
    }
}

void CMainFrame::CreateAccelerators() {
    for (const Accelerator& accelerator : Accelerators()) {
        const int id = accelerator.id;
        // A nonzero character decides the kind; the row's key is then ignored.
        if (accelerator.character) {
            new CharacterAccelerator(this, QChar(accelerator.character),
                                     [this, id] { RouteCommand(id); });
            continue;
        }
        QAction* action = m_actions.at(id);
        // Appended to the existing shortcuts, so a command with two rows in the table answers to
        // both keys; setting only the new one would drop the first.
        QList<QKeySequence> keys = action->shortcuts();
        keys.append(QKeySequence(accelerator.key));
        action->setShortcuts(keys);
        // Accelerator-only commands have no menu item to carry their shortcut.
        addAction(action);
    }
}

QAction* CMainFrame::CommandAction(int id) const {
    const auto found = m_actions.find(id);
    return found == m_actions.end() ? nullptr : found->second;
}

void CMainFrame::SetCommandTarget(CommandTarget* target) {
    if (m_pCommandTarget) {
        // The old target is called here, so it must still be alive when another one, or nullptr,
        // takes its place.
        m_pCommandTarget->SetCommandStateListener(nullptr);
    }
    m_pCommandTarget = target;
    if (m_pCommandTarget) {
        m_pCommandTarget->SetCommandStateListener([this] { UpdateCommandUI(); });
    }
    UpdateCommandUI();
}

void CMainFrame::SetAppCommandTarget(CommandTarget* target) {
    m_pAppCommandTarget = target;
    UpdateCommandUI();
}

void CMainFrame::SetView(QWidget* view) {
    // The frame takes ownership and Qt deletes the previous central widget. If that widget is also
    // the command target, replace the target before the view.
    setCentralWidget(view);
}

QWidget* CMainFrame::View() const {
    return centralWidget();
}

void CMainFrame::SetDocumentTitle(const QString& title) {
    // Application name first.
    setWindowTitle(kFrameTitle + QStringLiteral(" - ") + title);
}

void CMainFrame::UpdateCommandUI() {
    for (const auto& [id, action] : m_actions) {
        action->setEnabled(IsCommandEnabled(id));
        const CommandInfo* command = FindCommand(id);
        if (command && command->checkable) {
            // Whatever the route, the check mark comes from the view's target, and without a
            // target the item is unchecked. setChecked does not emit triggered, so this refresh
            // cannot run the command.
            action->setChecked(m_pCommandTarget && m_pCommandTarget->IsCommandChecked(id));
        }
    }
}

bool CMainFrame::IsCommandEnabled(int id) const {
    const CommandInfo* command = FindCommand(id);
    if (!command) {
        return false;
    }
    switch (command->route) {
        case CommandRoute::View:
            return m_pCommandTarget && m_pCommandTarget->IsCommandEnabled(id);
        case CommandRoute::App:
            return m_pAppCommandTarget && m_pAppCommandTarget->IsCommandEnabled(id);
        case CommandRoute::Frame:
            return true;
        case CommandRoute::None:
            return false;
    }
    // Reached only if route holds a value outside the enumeration.
    return false;
}

void CMainFrame::RouteCommand(int id) {
    // Asked again: the state may have changed since the menu or the toolbar was updated.
    if (!IsCommandEnabled(id)) {
        return;
    }
    switch (FindCommand(id)->route) {
        case CommandRoute::View:
            m_pCommandTarget->OnCommand(id);
            break;
        case CommandRoute::App:
            m_pAppCommandTarget->OnCommand(id);
            break;
        case CommandRoute::Frame:
            // Exit is the one frame command handled here. It uses close() so that closeEvent can
            // still ask the close query.
            if (id == ID_APP_EXIT) {
                close();
            }
            break;
        case CommandRoute::None:
            break;
    }
    // Qt has already flipped a checkable action when it was clicked; this puts the target's real
    // state back.
    UpdateCommandUI();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // Installed only on the toolbar buttons that show no tooltip.
    if (event->type() == QEvent::ToolTip) {
        // Swallowing the event keeps Qt from showing the action's text as a tooltip.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // With no query set the window simply closes.
    if (m_closeQuery && !m_closeQuery()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
