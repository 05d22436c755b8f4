// The page control: a QTabWidget whose tab bar leaves out the tabs hidden on purpose, even when the page
// shown is one of them (a plain tab bar still paints the current tab, hidden or not, as a sliver).
#pragma once

#include <QTabWidget>

namespace zub6::window {

class PageControl final : public QTabWidget {
public:
    PageControl();
};

}  // namespace zub6::window
