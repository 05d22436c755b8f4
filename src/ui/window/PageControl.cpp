/*
 * Installs a tab bar that, when the current page's tab is hidden, paints only the visible tabs,
 * none of them selected.
 */
#include "ui/window/PageControl.h"
#include "core/ComponentNames.h"

#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>

namespace zub6::window {
namespace {

class PageTabBar final : public QTabBar {
protected:
    void paintEvent(QPaintEvent* event) override {
        // With no current page, or a visible current tab, Qt's own painting is used.
        if (currentIndex() < 0 || isTabVisible(currentIndex())) {
            QTabBar::paintEvent(event);
            return;
        }
        // The page shown has no tab: the visible tabs, none of them selected.
        QStylePainter painter(this);
        for (int i = 0; i < count(); ++i) {
            if (!isTabVisible(i)) continue;
            QStyleOptionTab tab;
            initStyleOption(&tab, i);
            tab.state &= ~QStyle::State_Selected;
            painter.drawControl(QStyle::CE_TabBarTab, tab);
        }
    }
};

}  // namespace

PageControl::PageControl() {
    setObjectName(component::PageControl);
    setTabBar(new PageTabBar);
}

}  // namespace zub6::window
