#include <gtest/gtest.h>

#include "core/Panel.h"

namespace zub6 {
namespace {

TEST(Panel, StartsWithTheWindowDesignValues) {
    Panel panel;
    EXPECT_EQ(panel.Text("HSM_ECDH_INI_MID"), "06000001");
    EXPECT_EQ(panel.Text("PortNumber"), "5100");
    EXPECT_TRUE(panel.options.fixRnd);
    EXPECT_TRUE(panel.options.kenCheck);
    EXPECT_FALSE(panel.options.useRtcWindow);
    EXPECT_FALSE(panel.conditionsAccepted);
}

TEST(Panel, PanesKeepLinesAndNotifyEveryChange) {
    Panel panel;
    std::vector<std::string> seen;
    panel.Subscribe([&](std::string_view name) { seen.emplace_back(name); });
    panel.AppendLine("Command", "GL?RSCEEF");
    panel.AppendLine("Command", "SM?QD1234");
    EXPECT_EQ(panel.PaneText("Command"), "GL?RSCEEF\nSM?QD1234");
    panel.SetPaneText("RichEdit1", "a\nb\n");
    EXPECT_EQ(panel.PaneLines("RichEdit1").size(), 2u);
    panel.ClearPane("Command");
    EXPECT_TRUE(panel.PaneLines("Command").empty());
    EXPECT_EQ(seen, (std::vector<std::string>{"Command", "Command", "RichEdit1", "Command"}));
}

TEST(GridTable, KeepsCellsBeyondTheVisibleRows) {
    GridTable grid(15, 11);
    grid.SetCell(20, 2, "VKREG20");
    EXPECT_EQ(grid.Cell(20, 2), "VKREG20");
    EXPECT_EQ(grid.RowCount(), 15u);
    grid.CopyRow(20, 3);
    EXPECT_EQ(grid.Cell(3, 2), "VKREG20");
    grid.ClearRow(20);
    EXPECT_EQ(grid.Cell(20, 2), "");
    EXPECT_EQ(grid.Cell(99, 99), "");
}

}  // namespace
}  // namespace zub6
