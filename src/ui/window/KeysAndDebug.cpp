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

#include "ui/window/Controls.h"
#include "ui/window/Pages.h"

namespace zub6::window {
namespace {

struct BoxRow {
    const char* caption;
    const char* name;
    bool readOnly;
};

QGroupBox* KeyPairGroup(const QString& title, std::initializer_list<BoxRow> rows, const QString& recordBox,
                        const QString& generateButton, const QString& saveButton, const QString& saveCaption) {
    auto* group = new QGroupBox(title);
    auto* form = new QFormLayout(group);
    for (const BoxRow& row : rows) form->addRow(row.caption, MakeBox(row.name, {}, row.readOnly));
    auto* record = MakeMultiLineBox(recordBox);
    record->setMinimumHeight(90);
    form->addRow("Public Key Record", record);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MakeButton(generateButton, "Generate Key Pair"));
    buttons->addWidget(MakeButton(saveButton, saveCaption));
    buttons->addStretch(1);
    form->addRow(buttons);
    return group;
}

QGroupBox* KeyLoadGroup() {
    auto* group = new QGroupBox("Key Load");
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(MakeCheck("EnforceSpeedLimit", "Enforce VKLOADREQ Speed Limit"));
    layout->addWidget(MakeCheck("AllowOutOfSequence", "Allow out-of-sequence VKLOADRESP"));
    layout->addWidget(MakeCheck("AllowInvalidTimeStamp", "Allow invalid timestamp in VKLOADRESP"));
    auto* counter = new QFormLayout;
    counter->addRow("DKM Counter", MakeBox("DKM_Counter"));
    layout->addLayout(counter);
    layout->addWidget(MakeButton("DeleteVKS", "Sanitise HSM (KEK slot and VK's)"));
    layout->addStretch(1);
    return group;
}

}  // namespace

QWidget* BuildKeysPage() {
    auto* page = new QWidget;
    page->setObjectName("KeysTab");
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(KeyPairGroup("Manufacturer Key Pair (ECDSA)",
                                   {{"Manufacturer", "HSM_ECDSA_INI_Manufacturer", false},
                                    {"Record Type", "HSM_ECDSA_INI_RECTYPE", true},
                                    {"Generation Time", "HSM_ECDSA_INI_GNT", false},
                                    {"Key Expiry", "HSM_ECDSA_INI_KEY_EXPIRY", false},
                                    {"Private Key d", "HSM_ECDSA_d", false},
                                    {"Public Key Q", "HSM_ECDSA_Q", false},
                                    {"Signing Nonce", "HSM_ECDSA_NONCE", false}},
                                   "HSM_ECDSA_PUBKEY", "GenerateDetECDSAKeyPair", "SaveECDSAKeys", "Save ECDSA Keys"),
                      1);
    layout->addWidget(KeyPairGroup("Module Key Pair (ECDH)",
                                   {{"Hardware ID", "HSM_ECDH_INI_HWID", false},
                                    {"MID", "HSM_ECDH_INI_MID", false},
                                    {"Firmware ID", "HSM_ECDH_INI_FWID", false},
                                    {"Record Type", "HSM_ECDH_INI_RECTYPE", true},
                                    {"Generation Time", "HSM_ECDH_INI_GNT", false},
                                    {"Key Expiry", "HSM_ECDH_INI_PUBKEY_EXPIRY", true},
                                    {"Private Key d", "HSM_ECDH_d", false},
                                    {"Public Key Q", "HSM_ECDH_Q", false},
                                    {"Signing Nonce", "HSM_ECDH_NONCE", false}},
                                   "HSM_ECDH_PUBKEY", "GenerateDetECDHKeyPair", "SaveECDHKeys", "Save ECDH Keys"),
                      1);
    layout->addWidget(KeyLoadGroup());
    return page;
}

QWidget* BuildDebugPage() {
    auto* page = new QWidget;
    page->setObjectName("DebugTab");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(MakeCaption("HSM Log file"));
    QList<int> widths(std::begin(kLogGridWidths), std::end(kLogGridWidths));
    auto* log = MakeGrid("LogGrid", 1, widths);
    int width = 2 * log->frameWidth() + 20;
    for (int w : widths) width += w;
    log->setMinimumSize(width, 21 * 18 / 2);
    layout->addWidget(log, 2);
    auto* panes = new QHBoxLayout;
    auto* response = new QVBoxLayout;
    response->addWidget(MakeCaption("VKLOAD Response (KLF)"));
    response->addWidget(MakePane("VKLoadRESPLoad"));
    auto* stored = new QVBoxLayout;
    stored->addWidget(MakeCaption("Last Stored Key"));
    stored->addWidget(MakePane("RichEdit1"));
    panes->addLayout(response);
    panes->addLayout(stored);
    layout->addLayout(panes, 1);
    return page;
}

}  // namespace zub6::window
