/*
 * Cells are stored as full-width rows that are allocated only when written; reads outside the
 * stored rows never allocate.
 */
#include "core/GridTable.h"

namespace zub6 {

const std::string& GridTable::Cell(std::size_t row, std::size_t column) const {
    static const std::string kEmpty;
    // A shared static empty string keeps the returned reference valid for any caller.
    if (row >= cells_.size() || column >= columns_) return kEmpty;
    return cells_[row][column];
}

void GridTable::SetCell(std::size_t row, std::size_t column, std::string value) {
    if (column >= columns_) return;
    // Any rows in between are filled with full-width empty rows, so every stored row has columns_
    // cells.
    if (row >= cells_.size()) cells_.resize(row + 1, std::vector<std::string>(columns_));
    cells_[row][column] = std::move(value);
}

void GridTable::CopyRow(std::size_t from, std::size_t to) {
    // A missing source row copies as empty cells, and a target past the end is created.
    for (std::size_t c = 0; c < columns_; ++c) SetCell(to, c, Cell(from, c));
}

void GridTable::ClearRow(std::size_t row) {
    if (row < cells_.size()) cells_[row].assign(columns_, std::string());
}

}  // namespace zub6
