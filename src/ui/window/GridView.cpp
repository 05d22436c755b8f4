#include "ui/window/GridView.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QTableWidget>

#include "ui/window/Controls.h"

namespace zub6::window {

GridView::GridView(QTableWidget& widget, GridTable& table, int fixedRows)
    : widget_(widget), table_(table), fixedRows_(fixedRows) {
    QObject::connect(&widget_, &QTableWidget::itemChanged, &widget_,
                     [this](QTableWidgetItem* item) { OnEdited(item); });
    // A cell cut short by its column is read in full from its tooltip, or copied: Ctrl+C (the view's
    // own) or "Copy" in the context menu.
    auto* copy = new QAction("Copy", &widget_);
    QObject::connect(copy, &QAction::triggered, &widget_, [this] {
        if (const QTableWidgetItem* item = widget_.currentItem()) QGuiApplication::clipboard()->setText(item->text());
    });
    widget_.addAction(copy);
    widget_.setContextMenuPolicy(Qt::ActionsContextMenu);
}

void GridView::Draw() {
    drawing_ = true;
    const int rows = static_cast<int>(table_.RowCount());
    const int columns = static_cast<int>(table_.ColumnCount());
    widget_.setRowCount(rows);
    widget_.setColumnCount(columns);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QString text = ToQ(table_.Cell(static_cast<std::size_t>(r), static_cast<std::size_t>(c)));
            QTableWidgetItem* item = widget_.item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                if (r < fixedRows_) {
                    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                    QFont font = item->font();
                    font.setBold(true);
                    item->setFont(font);
                    item->setBackground(widget_.palette().button());
                }
                widget_.setItem(r, c, item);
            }
            if (item->text() != text) {
                item->setText(text);
                item->setToolTip(text);
            }
        }
    }
    drawing_ = false;
}

void GridView::OnEdited(QTableWidgetItem* item) {
    if (drawing_ || item->row() < fixedRows_) return;
    drawing_ = true;  // the tooltip's change comes back here
    item->setToolTip(item->text());
    drawing_ = false;
    // An operator edit: it changes the working table (and what is searched in it) until the next refresh.
    table_.SetCell(static_cast<std::size_t>(item->row()), static_cast<std::size_t>(item->column()),
                   FromQ(item->text()));
}

}  // namespace zub6::window
