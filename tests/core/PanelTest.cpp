/*
 * Checks the panel model: its starting component texts and option flags, text panes that keep
 * lines and pass each subscriber the component name on every change, and a grid whose cells
 * persist beyond its visible row count.
 */
#include <gtest/gtest.h>

#include "core/ComponentNames.h"
#include "core/Panel.h"

namespace zub6 {
namespace {

TEST(Panel, StartsWithTheWindowDesignValues) {
    Panel panel;
    EXPECT_EQ(panel.Text(component::HSM_ECDH_INI_MID), "06000001");
    EXPECT_EQ(panel.Text(component::PortNumber), "5100");
    EXPECT_TRUE(panel.options.fixRnd);
    EXPECT_TRUE(panel.options.kenCheck);
    EXPECT_FALSE(panel.options.useRtcWindow);
    EXPECT_FALSE(panel.conditionsAccepted);
}

TEST(Panel, PanesKeepLinesAndNotifyEveryChange) {
    Panel panel;
    std::vector<std::string> seen;
    // Each of the four changes below, the clear included, adds one name to seen.
    panel.Subscribe([&](std::string_view name) { seen.emplace_back(name); });
    panel.AppendLine(component::Command, "GL?RSCEEF");
    panel.AppendLine(component::Command, "SM?QD1234");
    EXPECT_EQ(panel.PaneText(component::Command), "GL?RSCEEF\nSM?QD1234");
    // The trailing newline adds no empty third line.
    panel.SetPaneText(component::RichEdit1, "a\nb\n");
    EXPECT_EQ(panel.PaneLines(component::RichEdit1).size(), 2u);
    panel.ClearPane(component::Command);
    EXPECT_TRUE(panel.PaneLines(component::Command).empty());
    EXPECT_EQ(seen, (std::vector<std::string>{component::Command, component::Command, component::RichEdit1,
                                              component::Command}));
}

TEST(GridTable, KeepsCellsBeyondTheVisibleRows) {
    GridTable grid(15, 11);
    grid.SetCell(20, 2, "VKREG20");
    EXPECT_EQ(grid.Cell(20, 2), "VKREG20");
    // Row 20 is stored, but RowCount stays at the 15 the grid was made with.
    EXPECT_EQ(grid.RowCount(), 15u);
    // The first argument is the source row and the second the target, as the check on row 3 shows.
    grid.CopyRow(20, 3);
    EXPECT_EQ(grid.Cell(3, 2), "VKREG20");
    grid.ClearRow(20);
    EXPECT_EQ(grid.Cell(20, 2), "");
    // A cell that was never set, even far outside the grid, reads empty.
    EXPECT_EQ(grid.Cell(99, 99), "");
}

}  // namespace
}  // namespace zub6
