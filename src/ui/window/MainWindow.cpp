/*
 * Builds the operator window: the header and the four pages in a PageControl, a View menu with one
 * action per page, then a PanelView that finds those widgets by name and draws them from the
 * panel. The panel's change notifications reach the view through a weak pointer, so they draw
 * nothing once the view is gone. The start-up callback runs on the first show only. Closing the
 * window and destroying it both close the link, but the link is closed only once.
 */
#include "ui/window/MainWindow.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/ComponentNames.h"
#include "link/LinkController.h"
#include "ui/window/Controls.h"
#include "ui/window/PageControl.h"
#include "ui/window/Pages.h"
#include "ui/window/PanelView.h"
#include "ui/window/Reactions.h"

namespace zub6::window {

MainWindow::MainWindow(ModuleContext& ctx, LinkController& link, std::function<void()> formActivate)
    : ctx_(ctx), link_(link), formActivate_(std::move(formActivate)) {
    setObjectName(component::MainWindow);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(BuildHeader());
    pages_ = new PageControl;
    pages_->addTab(BuildHomePage(), component::HomeTab);
    pages_->addTab(BuildZubPage(), "ZUB");
    pages_->addTab(BuildKeysPage(), "Keys");
    pages_->addTab(BuildDebugPage(), "Debug and Log");
    layout->addWidget(pages_, 1);
    setCentralWidget(central);
    BuildMenu();

    // Created after every page and the menu exist, because PanelView looks its widgets up by name
    // in this window when it is constructed.
    view_ = std::make_shared<PanelView>(ctx_.panel, *this);
    // The state may outlive the window: the listener stops drawing once the window is gone.
    ctx_.panel.Subscribe([weak = std::weak_ptr<PanelView>(view_)](std::string_view component) {
        if (const auto view = weak.lock()) view->Draw(component);
    });
    // Fills every widget once from the state; after this only the components named in
    // notifications are redrawn.
    view_->DrawAll();
    ConnectReactions(*this, ctx_, link_);
}

MainWindow::~MainWindow() {
    CloseLink();
    // Once reset, the weak pointer held by the subscription no longer locks, so later panel
    // notifications draw nothing.
    view_.reset();
}

void MainWindow::BuildMenu() {
    QMenu* menu = menuBar()->addMenu("&View");
    menu->setObjectName(component::ViewMenu);
    for (int i = 0; i < pages_->count(); ++i) {
        const QString name = pages_->widget(i)->objectName();
        QAction* action = menu->addAction(pages_->tabText(i));
        // For example, the HomeTab page's action is named "ViewHomeTab".
        action->setObjectName("View" + name);
        connect(action, &QAction::triggered, this, [this, name] { ShowPage(name); });
    }
}

void MainWindow::ShowPage(const QString& name) {
    for (int i = 0; i < pages_->count(); ++i) {
        // Matches on object name, not tab text. PageChosen only records the page in the panel; the
        // page is switched by DrawPage, which shows the panel's activePage.
        if (pages_->widget(i)->objectName() == name) view_->PageChosen(i);
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (activated_) return;  // later activations (a box closing, a restore) do not start again
    activated_ = true;
    if (formActivate_) formActivate_();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    CloseLink();
    QMainWindow::closeEvent(event);
}

void MainWindow::CloseLink() {
    // closeEvent and then the destructor both come here; the flag lets the link be closed once.
    if (destroyed_) return;
    destroyed_ = true;
    link_.CloseLink();
}

}  // namespace zub6::window
