#pragma once

#include <QMainWindow>
#include <functional>
#include <map>

#include "platform/widgets/command_target.h"

class QAction;
class QToolBar;

// The main window: menu, accelerators and a dockable toolbar, built from the tables of
// app/command_table.h, around the view. Commands are routed by their table entry: the
// view's to the command target (disabled while there is none), application and document
// commands to the application, Exit and Toolbar to the frame itself.
class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The action of a command id (menu item, toolbar button and accelerator share it), or
    // nullptr for an id that is not in the table.
    QAction* CommandAction(int id) const;
    QToolBar* ToolBar() const { return m_wndToolBar; }

    // The view's commands go here; nullptr disables them. The target is not owned.
    void SetCommandTarget(CommandTarget* target);
    // Application and document commands (About, New, Open, Save). Not owned.
    void SetAppCommandTarget(CommandTarget* target);
    // The widget that fills the window; the frame owns it (a blank one until then).
    void SetView(QWidget* view);
    QWidget* View() const;

    // "Quorvane - " and the document's title.
    void SetDocumentTitle(const QString& title);

    // Asked before the window closes (the close box, Exit); false keeps it open.
    void SetCloseQuery(std::function<bool()> query) { m_closeQuery = std::move(query); }

    // Applies every command's update rule to its action.
    void UpdateCommandUI();
    bool IsCommandEnabled(int id) const;
    // Carries out the command unless its rule disables it now.
    void RouteCommand(int id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The close query may keep the window open (a run going on, points not saved).
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateToolBar();
    void CreateActions();
    void CreateMenu();
    void FillToolBar();
    void CreateAccelerators();

    QToolBar* m_wndToolBar = nullptr;
    std::map<int, QAction*> m_actions;
    CommandTarget* m_pCommandTarget = nullptr;
    CommandTarget* m_pAppCommandTarget = nullptr;
    std::function<bool()> m_closeQuery;
};
