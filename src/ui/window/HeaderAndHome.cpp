// The header above the pages and the HomeTab page.
#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/ComponentNames.h"
#include "ui/window/Controls.h"
#include "ui/window/Pages.h"

namespace zub6::window {
namespace {

// Shared by the header and the home page, where it ends the long notice after a blank line.
const QString kTestingNotice = QStringLiteral(
    "This product may only to be used for testing purposes\n"
    "and not as a replacement for a hardware security module");

// Bolds the label in place and returns the same pointer, so it can wrap a Make... call inside
// addWidget.
QLabel* Bold(QLabel* label) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

// Two-by-two grid: the bound identity labels sit in columns 0 and 1, and the banner and notice sit
// right-aligned in column 2. The returned widget has no parent, so the caller takes ownership by
// placing it in a layout.
QWidget* BuildHeader() {
    auto* header = new QWidget;
    header->setObjectName(component::Header);
    auto* grid = new QGridLayout(header);
    grid->addWidget(Bold(MakeBoundLabel(component::MIDLabel)), 0, 0);
    grid->addWidget(Bold(MakeBoundLabel(component::FWIDLabel)), 0, 1);
    grid->addWidget(Bold(MakeBoundLabel(component::HWIDLabel)), 1, 0);
    grid->addWidget(Bold(MakeBoundLabel(component::MANLabel)), 1, 1);
    auto* banner = Bold(MakeNamedCaption(component::Label2, "ZUB6- STS6 Protocol Only"));
    QFont big = banner->font();
    // Scales the already bold font by 1.4; with a 9-point font the banner is drawn at 12.6 points.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    banner->setFont(big);
    grid->addWidget(banner, 0, 2, Qt::AlignRight);
    grid->addWidget(Bold(MakeNamedCaption(component::Label5, kTestingNotice)), 1, 2, Qt::AlignRight);
    // Only column 2 stretches, so spare width goes to the column of the right-aligned texts and
    // the labels stay at the left.
    grid->setColumnStretch(2, 1);
    return header;
}

// Notes, then the wrapped notice, then the conditions check box, all stacked from the top.
QWidget* BuildHomePage() {
    auto* page = new QWidget;
    page->setObjectName(component::HomeTab);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Bold(MakeNamedCaption(component::Label11,
                                            "Note: Not all error codes supported, up to 99 registers\n"
                                            "and one KEK slot supported.\n"
                                            "Note: Only 2014 and 2035 Base Dates Supported.\n"
                                            "\n"
                                            "Please accept the conditions below to start  using the ZUB")));
    // The parts before the final + are adjacent literals joined into one, and + appends the shared
    // testing notice as a QString.
    auto* notice = MakeNamedCaption(
        component::Label6,
        "THIS SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING\n"
        "BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND\n"
        "NON-INFRINGEMENT. IN NO EVENT SHALL THE AUTHORS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY\n"
        "ARISING FROM THE USE OF THIS SOFTWARE.\n"
        "\n"
        "This product contains the MISTY1 encryption algorithm, which remains the property of its inventor.\n"
        "\n"
        "Note: do NOT manually alter the contents of any of the ini files! This may cause the key agreement "
        "scheme to fail when doing a VKLOADREQ \n"
        "and loading a VKLOADRESP, or result in incorrect behaviour of the software when generating tokens.\n"
        "\n" +
            kTestingNotice);
    // Lines longer than the page, such as the one about the ini files, wrap instead of widening
    // the window.
    notice->setWordWrap(true);
    layout->addWidget(notice);
    layout->addWidget(MakeCheck(component::AcceptConditions, " I accept these conditions"));
    // The stretch takes the spare height, so the texts and the check box stay at the top.
    layout->addStretch(1);
    return page;
}

}  // namespace zub6::window
