// The ZUBTab page: key view, KEK slot, link controls, options and the command and reply panes.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/ComponentNames.h"
#include "ui/window/Controls.h"
#include "ui/window/Pages.h"

namespace zub6::window {
namespace {

// Builds the captioned key grid, sized so all fifteen rows show at once, with no scrolling needed.
QWidget* KeyViewArea() {
    auto* area = new QWidget;
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MakeCaption("Vending Keys"));
    // The same column widths build the grid and, summed below, give its minimum width.
    QList<int> widths(std::begin(kKeyGridWidths), std::end(kKeyGridWidths));
    auto* grid = MakeGrid(component::KeyGrid, 15, widths, "Loaded keys");
    // Starts from the frame on both sides; with a frame width of 1 and columns totalling 500, the
    // minimum width comes to 502 + 20 = 522.
    int width = 2 * grid->frameWidth();
    for (int w : widths) width += w;
    // The height holds 15 rows of 18 pixels (270) plus the header, both frames and 2 more, so it
    // must change together with the 15 passed to MakeGrid.
    grid->setMinimumSize(width + 20, 15 * 18 + kGridHeaderHeight + 2 * grid->frameWidth() + 2);
    layout->addWidget(grid);
    return area;
}

// One row with the KEK slot's ID and state labels on the left and the button that clears both
// panes on the right.
QWidget* SlotAndClearRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MakeCaption("KEK Slot:"));
    layout->addWidget(MakeBoundLabel(component::KEKSlotIDLabel));
    layout->addSpacing(24);
    layout->addWidget(MakeCaption("KEK Slot State:"));
    layout->addWidget(MakeBoundLabel(component::KEKSlotStatus));
    // The stretch takes the free width, pushing the Clear Windows button to the far edge.
    layout->addStretch(1);
    layout->addWidget(MakeButton(component::BitBtn1, "Clear Windows", "Clear the command and response windows"));
    return row;
}

// Three caption and field rows: the serial port choice for TSM2xx, then the port and address for
// TSM500.
QWidget* LinkControls() {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* ports = new QComboBox;
    ports->setObjectName(component::ComboBox1);
    ports->setToolTip("Comport for TSM2xx");
    // Keeps the combo box at least twelve characters wide even while it has no entries.
    ports->setMinimumContentsLength(12);
    grid->addWidget(MakeCaption("Comport"), 0, 0);
    grid->addWidget(ports, 0, 1);
    grid->addWidget(MakeCaption("Port"), 1, 0);
    grid->addWidget(MakeBox(component::PortNumber, "Port for TSM500"), 1, 1);
    grid->addWidget(MakeCaption("IP Addr"), 2, 0);
    grid->addWidget(MakeBox(component::Address, "IP Address for TSM500"), 2, 1);
    return box;
}

QWidget* Options() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        MakeCheck(component::FixRND, "Fix RND = 5 for CTS", "Fix the random number to 5 for CTS testing"));
    layout->addWidget(MakeCheck(component::DeterministicCheckBox, "Use Deterministic Values for Key Agreement"));
    layout->addWidget(MakeCheck(component::UseRTCWindow, "Use RTC Window"));
    layout->addWidget(MakeCheck(component::KENCheckBox, "Check KEN Value"));
    // Holds the four check boxes at the top when the column is taller than they need.
    layout->addStretch(1);
    return box;
}

// Puts one text pane inside a titled frame.
QGroupBox* PaneGroup(const QString& title, const QString& name, const QString& hint) {
    auto* group = new QGroupBox(title);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(MakePane(name, hint));
    return group;
}

}  // namespace

// Stacks the key view, the slot row, a row of link and option controls, and the two panes.
QWidget* BuildZubPage() {
    auto* page = new QWidget;
    page->setObjectName(component::ZUBTab);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(KeyViewArea());
    layout->addWidget(SlotAndClearRow());

    auto* controls = new QHBoxLayout;
    controls->addWidget(MakeRadioGroup(component::CommsProtocol, component::Protocol, {"TSM2xx", "TSM500"},
                                       "Select an emulation type"));
    controls->addWidget(LinkControls());
    controls->addWidget(MakeRadioGroup(component::ModuleType, "Module", {"Vending", "Manufacturing"}));
    controls->addWidget(Options());
    controls->addStretch(1);
    layout->addLayout(controls);

    auto* panes = new QHBoxLayout;
    panes->addWidget(PaneGroup("ZUB Command Received", component::Command, "Command from POS"));
    panes->addWidget(PaneGroup("ZUB Response", component::Response, "Response to POS"));
    // Stretch factor 1 gives the command and reply panes all the spare height.
    layout->addLayout(panes, 1);
    return page;
}

}  // namespace zub6::window
