// Draws a text table of the operator state into a QTableWidget and writes operator edits back into it.
// The key view's title row is fixed (not editable); the log view has no fixed rows.
#pragma once

#include "core/GridTable.h"

class QTableWidget;
class QTableWidgetItem;

namespace zub6::window {

class GridView {
public:
    GridView(QTableWidget& widget, GridTable& table, int fixedRows);

    // Row count and every visible cell from the table.
    void Draw();

private:
    void OnEdited(QTableWidgetItem* item);

    QTableWidget& widget_;
    GridTable& table_;
    int fixedRows_;
    bool drawing_ = false;
};

}  // namespace zub6::window
