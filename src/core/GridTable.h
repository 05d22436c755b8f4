// A table of text cells with a visible row count, as the key view and the log view are kept.
// Cells may be written beyond the visible rows; they are kept and read back like any other.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zub6 {

class GridTable {
public:
    GridTable(std::size_t rows, std::size_t columns) : rowCount_(rows), columns_(columns) {}

    std::size_t RowCount() const { return rowCount_; }
    void SetRowCount(std::size_t rows) { rowCount_ = rows; }
    std::size_t ColumnCount() const { return columns_; }

    // Empty text for a cell never written (or outside the columns).
    const std::string& Cell(std::size_t row, std::size_t column) const;
    void SetCell(std::size_t row, std::size_t column, std::string value);
    void CopyRow(std::size_t from, std::size_t to);
    void ClearRow(std::size_t row);
    void Clear() { cells_.clear(); }

private:
    std::size_t rowCount_;
    std::size_t columns_;
    std::vector<std::vector<std::string>> cells_;  // grows on demand
};

}  // namespace zub6
