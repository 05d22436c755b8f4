// The operator window: the header labels, the page control with its four pages, a View menu that
// reaches every page (two pages never have a tab), all drawn from the operator state. The start-up
// sequence runs once, when the window is first shown; closing the window closes the link.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

#include "core/ModuleContext.h"

class QTabWidget;

namespace zub6 {
class LinkController;
}

namespace zub6::window {

class PanelView;

class MainWindow final : public QMainWindow {
public:
    // formActivate: the start-up sequence, run on the first show only.
    MainWindow(ModuleContext& ctx, LinkController& link, std::function<void()> formActivate);
    ~MainWindow() override;

    // Shows the page with this component name (as the View menu does).
    void ShowPage(const QString& name);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenu();
    void CloseLink();

    ModuleContext& ctx_;
    LinkController& link_;
    std::function<void()> formActivate_;
    QTabWidget* pages_;
    std::shared_ptr<PanelView> view_;
    bool activated_ = false;
    bool destroyed_ = false;
};

}  // namespace zub6::window
