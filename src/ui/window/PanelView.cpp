/*
 * Keeps the window's widgets in step with the Panel. At construction it collects, by object name,
 * every widget marked with the panel-text property, the panes and both grids. DrawAll paints
 * everything, and Draw repaints one named component: pane changes are batched behind a short
 * timer, and unknown names redraw the choices and the page. The operator's edits and page choices
 * go back through BoxEdited and PageChosen into the panel. The drawing_ flag keeps the view's own
 * writes from being taken for the operator's.
 */
#include "ui/window/PanelView.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

#include "core/ComponentNames.h"
#include "ui/window/Choices.h"
#include "ui/window/Controls.h"

namespace zub6::window {
namespace {

bool IsPane(std::string_view name) {
    return std::any_of(std::begin(kPaneNames), std::end(kPaneNames), [&](const char* p) { return name == p; });
}

// Pages named in kPagesWithoutTab stay without a tab whatever panel.hiddenTabs holds.
bool NeverHasTab(const QString& page) {
    return std::any_of(std::begin(kPagesWithoutTab), std::end(kPagesWithoutTab),
                       [&](const char* p) { return page == QLatin1String(p); });
}

}  // namespace

PanelView::PanelView(Panel& panel, QMainWindow& window)
    : panel_(panel), window_(window), pages_(window.findChild<QTabWidget*>(component::PageControl)) {
    // Only widgets whose property is true become boxes; a repeated name keeps the last widget
    // found. Line edits report only operator typing, but textChanged also fires on setPlainText,
    // which is why BoxEdited checks drawing_.
    for (QWidget* widget : window_.findChildren<QWidget*>()) {
        if (!widget->property(kPanelTextProperty).toBool()) continue;
        boxes_[FromQ(widget->objectName())] = widget;
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            QObject::connect(edit, &QLineEdit::textEdited, edit, [this, edit] { BoxEdited(edit); });
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
            QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [this, memo] { BoxEdited(memo); });
        }
    }
    // Each pane's line limit is set to kMaxPaneLines, so the widget drops its oldest lines as the
    // panel does.
    for (const char* name : kPaneNames) {
        panes_[name] = window_.findChild<QPlainTextEdit*>(name);
        panes_[name]->setMaximumBlockCount(static_cast<int>(kMaxPaneLines));
    }
    // The key grid keeps one fixed title row; the log grid has none.
    keyGrid_ = std::make_unique<GridView>(*window_.findChild<QTableWidget*>(component::KeyGrid), panel_.keyView, 1);
    logGrid_ = std::make_unique<GridView>(*window_.findChild<QTableWidget*>(component::LogGrid), panel_.logView, 0);
    // Index changes made by DrawPage itself are skipped, so only the operator's choices reach the
    // panel.
    QObject::connect(pages_, &QTabWidget::currentChanged, pages_, [this](int index) {
        if (!drawing_) PageChosen(index);
    });
}

void PanelView::DrawAll() {
    window_.setWindowTitle(ToQ(panel_.Text(component::Title)));
    for (const auto& [name, widget] : boxes_) DrawText(widget, panel_.Text(name));
    for (const char* pane : kPaneNames) DrawPane(pane);
    keyGrid_->Draw();
    logGrid_->Draw();
    DrawChoices();
    DrawPage();
}

// Names are tried in this order: title, the two grids, panes, bound boxes, then everything else.
void PanelView::Draw(std::string_view component) {
    if (component == component::Title) {
        window_.setWindowTitle(ToQ(panel_.Text(component::Title)));
    } else if (component == component::KeyGrid) {
        keyGrid_->Draw();
    } else if (component == component::LogGrid) {
        logGrid_->Draw();
    } else if (IsPane(component)) {
        // Every command clears and refills its panes: they are drawn a moment later, together, so a POS
        // sending thousands of commands is not held up by text layout and painting.
        if (dirtyPanes_.empty()) QTimer::singleShot(kPaneRedrawDelayMs, &window_, [this] { DrawDirtyPanes(); });
        dirtyPanes_.emplace(component);
    } else if (const auto it = boxes_.find(component); it != boxes_.end()) {
        DrawText(it->second, panel_.Text(component));
    } else {
        // Options, conditions, protocol, port list, pages: few and cheap, drawn together.
        DrawChoices();
        DrawPage();
    }
}

// Labels are always set; edits are set only when their text differs, so an unchanged box keeps its
// cursor and selection.
void PanelView::DrawText(QWidget* widget, const std::string& text) {
    const QString shown = ToQ(text);
    drawing_ = true;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(shown);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        if (edit->text() != shown) {
            edit->setText(shown);
            edit->setCursorPosition(0);  // long keys show their beginning
        }
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
        if (memo->toPlainText() != shown) memo->setPlainText(shown);
    }
    drawing_ = false;
}

void PanelView::DrawDirtyPanes() {
    // Moving the set out and clearing it before drawing lets a change made meanwhile arm a fresh
    // timer.
    const auto dirty = std::move(dirtyPanes_);
    dirtyPanes_.clear();
    for (const std::string& name : dirty) DrawPane(name);
}

void PanelView::DrawPane(const std::string& name) {
    QPlainTextEdit* pane = panes_[name];
    const auto& lines = panel_.PaneLines(name);
    Panel::PaneProgress& shown = paneShown_[name];
    const Panel::PaneProgress now = panel_.Progress(name);
    // The common case on the serial line is a few lines appended to what is shown; anything else is
    // redrawn. The pane drops its oldest lines as the panel does.
    const std::uint64_t added = now.appended - shown.appended;
    if (now.resets == shown.resets && added > 0 && added < lines.size()) {
        for (std::size_t i = lines.size() - static_cast<std::size_t>(added); i < lines.size(); ++i) {
            pane->appendPlainText(ToQ(lines[i]));
        }
    } else {
        pane->setPlainText(ToQ(panel_.PaneText(name)));
    }
    // Records how far this pane is now drawn, for the next comparison.
    shown = now;
}

void PanelView::DrawChoices() {
    for (const CheckChoice& choice : kCheckChoices) {
        if (auto* box = window_.findChild<QCheckBox*>(choice.name)) {
            // While blocked, setChecked emits nothing, so drawing does not look like a click or a
            // toggle.
            const QSignalBlocker block(box);
            box->setChecked(choice.value(panel_));
        }
    }
    // The item number is the button's id in the group box's QButtonGroup; a missing group or id
    // leaves the buttons as they are.
    const auto selectItem = [this](const char* group, int item) {
        auto* box = window_.findChild<QGroupBox*>(group);
        auto* buttons = box ? box->findChild<QButtonGroup*>() : nullptr;
        if (QAbstractButton* button = buttons ? buttons->button(item) : nullptr) {
            const QSignalBlocker block(button);
            button->setChecked(true);
        }
    };
    selectItem(component::CommsProtocol, ProtocolItem(panel_.transport));
    // Vending is id 0; any other module type selects id 1.
    selectItem(component::ModuleType, panel_.options.moduleType == ModuleType::Vending ? 0 : 1);

    auto* ports = window_.findChild<QComboBox*>(component::ComboBox1);
    const QSignalBlocker block(ports);
    QStringList entries;
    for (const std::string& entry : panel_.serialPortList) entries << ToQ(entry);
    QStringList current;
    for (int i = 0; i < ports->count(); ++i) current << ports->itemText(i);
    // The list is rebuilt only when its entries differ, so an open popup is not reset on each
    // draw.
    if (current != entries) {
        ports->clear();
        ports->addItems(entries);
    }
    // The box shows the active port number, or "Not selected"; an entry is selected only when it matches.
    const QString text = ToQ(panel_.Text(component::ComboBox1));
    ports->setPlaceholderText(text);
    // indexOf gives -1 when no entry matches, which clears the selection and leaves the
    // placeholder text showing.
    ports->setCurrentIndex(static_cast<int>(entries.indexOf(text)));
}

void PanelView::DrawPage() {
    drawing_ = true;
    QTabBar* bar = pages_->tabBar();
    bool anyTab = false;
    int active = pages_->currentIndex();
    for (int i = 0; i < pages_->count(); ++i) {
        const QString name = pages_->widget(i)->objectName();
        // A tab is shown only if its page is neither in kPagesWithoutTab nor among the panel's
        // hidden tabs.
        const bool tab = !NeverHasTab(name) && panel_.hiddenTabs.count(FromQ(name)) == 0;
        // The tab bar's own visibility: hiding a tab leaves its page reachable (QTabWidget's would hide it).
        bar->setTabVisible(i, tab);
        anyTab = anyTab || tab;
        // If activePage names no page, the current page stays as it is.
        if (name == ToQ(panel_.activePage)) active = i;
    }
    // The whole bar is hidden when no page has a visible tab.
    bar->setVisible(anyTab);
    pages_->setCurrentIndex(active);
    drawing_ = false;
}

void PanelView::PageChosen(int index) {
    // Out-of-range indices are ignored, such as -1 when the control has no pages.
    if (index < 0 || index >= pages_->count()) return;
    panel_.activePage = FromQ(pages_->widget(index)->objectName());
    panel_.Changed(component::Page);
}

void PanelView::BoxEdited(QWidget* widget) {
    // Returns for changes caused by DrawText's own setText or setPlainText.
    if (drawing_) return;
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) text = memo->toPlainText();
    drawing_ = true;  // the notification comes back here; the widget already shows the text
    panel_.SetText(FromQ(widget->objectName()), FromQ(text));
    drawing_ = false;
}

}  // namespace zub6::window
