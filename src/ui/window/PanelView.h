// Keeps the window's widgets showing the operator state: texts, panes, title, check boxes, radio groups,
// the port list, the pages and both grids. Redraws on the state's change notifications, and writes the
// operator's edits of boxes and grid cells back into the state (the logic reads them from there).
// The command and reply panes follow their text within a fraction of a second (see kPaneRedrawDelayMs).
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Panel.h"
#include "ui/window/GridView.h"

class QMainWindow;
class QPlainTextEdit;
class QTabWidget;
class QWidget;

namespace zub6::window {

class PanelView {
public:
    // Panes are redrawn this long after their first change, once for all changes meanwhile.
    static constexpr int kPaneRedrawDelayMs = 40;

    PanelView(Panel& panel, QMainWindow& window);

    void DrawAll();
    void Draw(std::string_view component);

    // The operator picked a page (by its tab or the View menu).
    void PageChosen(int index);

private:
    void DrawText(QWidget* widget, const std::string& text);
    void DrawPane(const std::string& name);
    void DrawDirtyPanes();
    void DrawChoices();
    void DrawPage();
    void BoxEdited(QWidget* widget);

    Panel& panel_;
    QMainWindow& window_;
    QTabWidget* pages_;
    std::map<std::string, QWidget*, std::less<>> boxes_;  // widgets showing a Panel text
    std::map<std::string, QPlainTextEdit*, std::less<>> panes_;
    std::map<std::string, Panel::PaneProgress, std::less<>> paneShown_;  // how far each pane is drawn
    std::set<std::string, std::less<>> dirtyPanes_;  // drawn together once the current event is handled
    std::unique_ptr<GridView> keyGrid_;
    std::unique_ptr<GridView> logGrid_;
    bool drawing_ = false;
};

}  // namespace zub6::window
