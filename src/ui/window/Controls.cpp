/*
 * Builds the window's Qt widgets. Every factory passes its new widget through Named, which sets
 * objectName and, if given, the tooltip. Widgets that mirror a Panel text also pass through Bound,
 * which marks them with kPanelTextProperty so the binding can find them. Panes, check boxes,
 * buttons, radio groups and grids are not marked. Apart from the optional parent of MakeCaption,
 * each widget is created without a parent, so it belongs to whatever layout or widget the caller
 * puts it in.
 */
#include "ui/window/Controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zub6::window {
namespace {

template <typename W>
W* Named(W* widget, const QString& name, const QString& hint) {
    widget->setObjectName(name);
    // With an empty hint the widget's tooltip is left untouched.
    if (!hint.isEmpty()) widget->setToolTip(hint);
    return widget;
}

template <typename W>
W* Bound(W* widget) {
    // The property's presence, set to true, is what marks the widget.
    widget->setProperty(kPanelTextProperty, true);
    return widget;
}

}  // namespace

QLabel* MakeCaption(const QString& text, QWidget* parent) { return new QLabel(text, parent); }

QLabel* MakeNamedCaption(const QString& name, const QString& text) { return Named(new QLabel(text), name, {}); }

QLabel* MakeBoundLabel(const QString& name) {
    auto* label = Bound(Named(new QLabel, name, {}));
    // The operator can select and copy the text but cannot edit it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLineEdit* MakeBox(const QString& name, const QString& hint, bool readOnly) {
    auto* box = Bound(Named(new QLineEdit, name, hint));
    box->setReadOnly(readOnly);
    return box;
}

QPlainTextEdit* MakeMultiLineBox(const QString& name, const QString& hint) {
    auto* box = Bound(Named(new QPlainTextEdit, name, hint));
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Wrapping at the widget's width, even in the middle of a word, with no horizontal scroll bar
    // means a long unbroken value shows whole as several lines.
    box->setWordWrapMode(QTextOption::WrapAnywhere);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return box;
}

QPlainTextEdit* MakePane(const QString& name, const QString& hint) {
    // Not Bound: a pane is filled as lines, not mirrored as one Panel text.
    auto* pane = Named(new QPlainTextEdit, name, hint);
    pane->setReadOnly(true);
    pane->setWordWrapMode(QTextOption::WrapAnywhere);
    return pane;
}

QCheckBox* MakeCheck(const QString& name, const QString& caption, const QString& hint) {
    return Named(new QCheckBox(caption), name, hint);
}

QPushButton* MakeButton(const QString& name, const QString& caption, const QString& hint) {
    return Named(new QPushButton(caption), name, hint);
}

QGroupBox* MakeRadioGroup(const QString& name, const QString& caption, const QStringList& items, const QString& hint) {
    auto* group = Named(new QGroupBox(caption), name, hint);
    // The button group is a child of the group box, so it is deleted with it. It keeps the radio
    // buttons exclusive, and each button's id is its item index, so for the CommsProtocol items
    // the ids are 0 and 1, which match kSerialItem and kTcpItem.
    auto* buttons = new QButtonGroup(group);
    auto* layout = new QVBoxLayout(group);
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], group);
        item->setObjectName(name + "Item" + QString::number(i));
        buttons->addButton(item, i);
        layout->addWidget(item);
    }
    return group;
}

QTableWidget* MakeGrid(const QString& name, int rows, const QList<int>& columnWidths, const QString& hint) {
    // The number of columns comes from the number of widths, so with {60, 120} the grid has 2
    // columns of 60 and 120 pixels.
    auto* grid = Named(new QTableWidget(rows, static_cast<int>(columnWidths.size())), name, hint);
    // A thin header without titles (the grid's first row holds them) where the operator drags a column's
    // edge to widen it, or double-clicks it to fit the column's text.
    QHeaderView* header = grid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setFixedHeight(kGridHeaderHeight);
    header->setToolTip("Drag a column's edge to widen it; double-click it to fit the text");
    // Blank labels stop Qt from showing its default column numbers in the thin header.
    grid->setHorizontalHeaderLabels(QStringList(columnWidths.size(), QString()));
    grid->verticalHeader()->hide();
    // The minimum is lowered as well, so the 18-pixel default row height is not raised by the
    // style's minimum section size.
    grid->verticalHeader()->setMinimumSectionSize(18);
    grid->verticalHeader()->setDefaultSectionSize(18);
    for (int c = 0; c < columnWidths.size(); ++c) grid->setColumnWidth(c, columnWidths[c]);
    grid->setWordWrap(false);
    return grid;
}

}  // namespace zub6::window
