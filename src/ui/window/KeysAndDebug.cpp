// The KeysTab page (identity key pairs, key-load options, sanitise) and the DebugTab page (log view and
// the key-load panes).
#include <QCheckBox>
#include <QFormLayout>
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

// One form row: its caption, the component name of its box, and whether the operator may edit the
// box.
struct BoxRow {
    const char* caption;
    const char* name;
    bool readOnly;
};

// Rows are added in the order given, each as a box with empty initial text; then come the
// multi-line public key record and the two buttons. Every component name must differ across the
// window, because the view finds boxes by object name.
QGroupBox* KeyPairGroup(const QString& title, std::initializer_list<BoxRow> rows, const QString& recordBox,
                        const QString& generateButton, const QString& saveButton, const QString& saveCaption) {
    auto* group = new QGroupBox(title);
    auto* form = new QFormLayout(group);
    for (const BoxRow& row : rows) form->addRow(row.caption, MakeBox(row.name, {}, row.readOnly));
    auto* record = MakeMultiLineBox(recordBox);
    // Tall enough to show several lines of the record at once.
    record->setMinimumHeight(90);
    form->addRow("Public Key Record", record);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MakeButton(generateButton, "Generate Key Pair"));
    buttons->addWidget(MakeButton(saveButton, saveCaption));
    // Keeps both buttons at the left of their row.
    buttons->addStretch(1);
    form->addRow(buttons);
    return group;
}

// The three key-load check boxes, the DKM counter box and the sanitise button, held at the top by
// the final stretch.
QGroupBox* KeyLoadGroup() {
    auto* group = new QGroupBox("Key Load");
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(MakeCheck(component::EnforceSpeedLimit, "Enforce VKLOADREQ Speed Limit"));
    layout->addWidget(MakeCheck(component::AllowOutOfSequence, "Allow out-of-sequence VKLOADRESP"));
    layout->addWidget(MakeCheck(component::AllowInvalidTimeStamp, "Allow invalid timestamp in VKLOADRESP"));
    auto* counter = new QFormLayout;
    counter->addRow("DKM Counter", MakeBox(component::DKM_Counter));
    layout->addLayout(counter);
    layout->addWidget(MakeButton(component::DeleteVKS, "Sanitise HSM (KEK slot and VK's)"));
    layout->addStretch(1);
    return group;
}

}  // namespace

// The two key-pair groups each get stretch 1 and split the spare width evenly; the key-load group
// keeps its size hint.
QWidget* BuildKeysPage() {
    auto* page = new QWidget;
    page->setObjectName(component::KeysTab);
    auto* layout = new QHBoxLayout(page);
    // In the manufacturer group, Record Type is the only read-only box.
    layout->addWidget(KeyPairGroup("Manufacturer Key Pair (ECDSA)",
                                   {{"Manufacturer", component::HSM_ECDSA_INI_Manufacturer, false},
                                    {"Record Type", component::HSM_ECDSA_INI_RECTYPE, true},
                                    {"Generation Time", component::HSM_ECDSA_INI_GNT, false},
                                    {"Key Expiry", component::HSM_ECDSA_INI_KEY_EXPIRY, false},
                                    {"Private Key d", component::HSM_ECDSA_d, false},
                                    {"Public Key Q", component::HSM_ECDSA_Q, false},
                                    {"Signing Nonce", component::HSM_ECDSA_NONCE, false}},
                                   component::HSM_ECDSA_PUBKEY, component::GenerateDetECDSAKeyPair,
                                   component::SaveECDSAKeys, "Save ECDSA Keys"),
                      1);
    // In the module group, Record Type and Key Expiry are read-only; its captions repeat the first
    // group's, but its component names differ.
    layout->addWidget(KeyPairGroup("Module Key Pair (ECDH)",
                                   {{"Hardware ID", component::HSM_ECDH_INI_HWID, false},
                                    {"MID", component::HSM_ECDH_INI_MID, false},
                                    {"Firmware ID", component::HSM_ECDH_INI_FWID, false},
                                    {"Record Type", component::HSM_ECDH_INI_RECTYPE, true},
                                    {"Generation Time", component::HSM_ECDH_INI_GNT, false},
                                    {"Key Expiry", component::HSM_ECDH_INI_PUBKEY_EXPIRY, true},
                                    {"Private Key d", component::HSM_ECDH_d, false},
                                    {"Public Key Q", component::HSM_ECDH_Q, false},
                                    {"Signing Nonce", component::HSM_ECDH_NONCE, false}},
                                   component::HSM_ECDH_PUBKEY, component::GenerateDetECDHKeyPair,
                                   component::SaveECDHKeys, "Save ECDH Keys"),
                      1);
    layout->addWidget(KeyLoadGroup());
    return page;
}

// The log grid takes stretch 2 and the pane row stretch 1, so the log gets two thirds of any spare
// height.
QWidget* BuildDebugPage() {
    auto* page = new QWidget;
    page->setObjectName(component::DebugTab);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(MakeCaption("HSM Log file"));
    // The constant widths are copied into the QList that MakeGrid takes.
    QList<int> widths(std::begin(kLogGridWidths), std::end(kLogGridWidths));
    auto* log = MakeGrid(component::LogGrid, 1, widths);
    // The minimum width is the sum of the columns plus both frame edges plus 20. The columns sum
    // to 53 + 105 + 147 + 204 = 509; with a frame width of 1 the result is 509 + 2 + 20 = 531
    // pixels.
    int width = 2 * log->frameWidth() + 20;
    for (int w : widths) width += w;
    // The height is computed in integer arithmetic: 21 * 18 / 2 = 189 pixels.
    log->setMinimumSize(width, 21 * 18 / 2);
    layout->addWidget(log, 2);
    // The response pane is on the left and the last stored key on the right, each under its
    // caption.
    auto* panes = new QHBoxLayout;
    auto* response = new QVBoxLayout;
    response->addWidget(MakeCaption("VKLOAD Response (KLF)"));
    response->addWidget(MakePane(component::VKLoadRESPLoad));
    auto* stored = new QVBoxLayout;
    stored->addWidget(MakeCaption("Last Stored Key"));
    stored->addWidget(MakePane(component::RichEdit1));
    panes->addLayout(response);
    panes->addLayout(stored);
    layout->addLayout(panes, 1);
    return page;
}

}  // namespace zub6::window
