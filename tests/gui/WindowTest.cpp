// The operator window, clicked as an operator would: widgets found by their component names, the module
// behind them real (settings files in a temporary directory, TCP on loopback).
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <tuple>

#include "KeyLoadRun.h"
#include "WindowModule.h"
#include "core/ComponentNames.h"
#include "pos/PosClient.h"
#include "store/EventLog.h"
#include "store/IniFile.h"
#include "support/PtyPair.h"

namespace zub6::gui {

// Qt Test driver. Each private slot is one test, and each _data slot supplies its rows. Every test
// builds its own WindowModule, so no files, ports or widgets carry over from one test to the next.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void controlsCarryTheirTexts_data();
    void controlsCarryTheirTexts();
    void firstStartInAnEmptyDirectory();
    void tabsFollowTheDebugSetting_data();
    void tabsFollowTheDebugSetting();
    void conditionsGateTheTrafficThePanesShow();
    void modeSwitchShowsTheIdentityOfTheMode();
    void portControlsStoreTheirSettings();
    void logViewAfterTwentyFiveEvents();
    void sanitiseEmptiesTheRegistersAndTheSlot();
    void optionsOfTheKeysAndZubPages_data();
    void optionsOfTheKeysAndZubPages();
    void generationAndExportWriteTheFiles_data();
    void generationAndExportWriteTheFiles();
    void keyViewFollowsDeletionsAndKeyLoads();
    void serialLineServesAndClosesWithTheWindow();
    void blockedWritesChangeNothingShown_data();
    void blockedWritesChangeNothingShown();
    void unreadableFilesChangeNothingShown_data();
    void unreadableFilesChangeNothingShown();
    void gridCellsReadInFull_data();
    void gridCellsReadInFull();
    void serialListUsableWhileTcpIsActive();
};

namespace {

QString Text(QWidget* widget) {
    // Covers the three kinds of widget that carry text. Any other widget, and a null pointer,
    // gives an empty string, so a wrong lookup fails a comparison instead of crashing.
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) return memo->toPlainText();
    return {};
}

QString Cell(QTableWidget* grid, int row, int column) {
    // A QTableWidget has no item for a cell that was never set, and such a cell reads as an empty
    // string, so checks can compare with "".
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

QStringList VisibleTabs(QTabWidget* pages) {
    QStringList names;
    // A hidden tab bar gives an empty list even when single tabs are flagged visible. Otherwise
    // the object names of the visible tabs are listed in index order.
    if (!pages->tabBar()->isVisible()) return names;
    for (int i = 0; i < pages->count(); ++i) {
        if (pages->tabBar()->isTabVisible(i)) names << pages->widget(i)->objectName();
    }
    return names;
}

QString Ini(const std::string& file, const char* section, const char* key) {
    // Converts ReadIniValue's std::string so QCOMPARE can compare it with QString literals.
    return QString::fromStdString(ReadIniValue(file, section, key));
}

// With no position given, QTest clicks the centre of the widget.
void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

// On its indicator: a check box takes clicks only there and on its caption, not across its whole width.
void Click(QCheckBox* box) {
    // The option is initialised from the box itself, so the style computes the indicator rectangle
    // for the box's own geometry, font and state.
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

QRadioButton* Item(WindowModule& m, const char* group, int item) {
    // Items follow the naming rule group name + "Item" + index inside their group box. For
    // example, CommsProtocol with 1 looks up CommsProtocolItem1. A missing item gives null.
    return m.Find<QGroupBox>(group)->findChild<QRadioButton*>(QString(group) + "Item" + QString::number(item));
}

// Replaces the text of an edit box by typing, as the operator does.
void Type(QLineEdit* box, const QString& text) {
    // Focus, select-all and Delete clear the old text through key events, so the box emits the
    // same edit signals an operator's typing does. Each character is then typed. The box must be
    // on the shown page to take focus.
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

struct SaveDialogSeen {
    // Left at its defaults when no file dialog was the active modal widget when the timer fired.
    QString title;
    QString directory;
};

// Answers the next save dialog as the operator would: types the name and presses Return, or cancels
// when the name is empty. What the dialog showed is kept for the caller.
void AnswerSaveDialog(const QString& name, SaveDialogSeen& seen) {
    // A zero timer fires only once the dialog's own modal loop runs, so this must be armed before
    // the click that opens the dialog. seen is captured by reference and must outlive the dialog.
    QTimer::singleShot(0, [name, &seen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen = {dialog->windowTitle(), dialog->directory().absolutePath()};
        if (name.isEmpty()) {
            dialog->reject();
            return;
        }
        // Relies on Qt's widget-based file dialog, whose name box carries this object name.
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        edit->clear();
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

QStringList FileLines(const std::string& path) {
    // An unreadable or missing file gives a single marker line that no expected list equals.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {"<missing>"};
    const QString text = QString::fromLatin1(file.readAll());
    if (!text.endsWith('\n')) return {"<unterminated>", text};
    // Splitting "a\nb\n" gives {"a", "b", ""}. removeLast drops the empty piece after the final
    // newline, leaving {"a", "b"}. Text without a final newline never reaches here, because the
    // check above returns a marker first.
    QStringList lines = text.split('\n');
    lines.removeLast();
    return lines;
}

// Everything the window shows of the module's state: boxes, labels, check boxes, radio items, the port
// list's choice, both grids and the title.
QStringList Shown(WindowModule& m) {
    // The title comes first, then each named child in findChildren order. Unnamed widgets are
    // skipped, so the snapshot covers only the controls the design named.
    QStringList shown{m.window.windowTitle()};
    for (QWidget* widget : m.window.findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        if (name.isEmpty()) continue;
        // Check boxes and radio items report checked or clear. Any checkable button is treated the
        // same way.
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable()) {
            shown << name + "=" + (button->isChecked() ? "checked" : "clear");
        } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
            // A combo box records its placeholder and current index. For example, "ComboBox1=Not
            // selected#-1" stands for no pick yet.
            shown << name + "=" + list->placeholderText() + "#" + QString::number(list->currentIndex());
        } else if (auto* grid = qobject_cast<QTableWidget*>(widget)) {
            // One entry per cell, row by row, so any changed cell, and any change in the row
            // count, alters the list.
            for (int r = 0; r < grid->rowCount(); ++r)
                for (int c = 0; c < grid->columnCount(); ++c) shown << name + "=" + Cell(grid, r, c);
        } else if (qobject_cast<QLabel*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                   qobject_cast<QPlainTextEdit*>(widget)) {
            shown << name + "=" + Text(widget);
        }
    }
    return shown;
}

// TCP settings, then the serial protocol on a port that does not open.
void PrepareSerial(const SettingsPaths& paths) {
    // The SMTYPE write below replaces the value PrepareTcp stored. A QVERIFY failure inside
    // PrepareTcp returns only from PrepareTcp, so this write still runs.
    PrepareTcp(paths);
    QVERIFY(WriteIniValue(paths.config, "SETUP", "SMTYPE", "TSM250"));
}

}  // namespace

void WindowTest::controlsCarryTheirTexts_data() {
    // Each row is named after its component so that a failure names the control. caption is
    // compared with whatever text that kind of widget shows, and hint with its tool tip.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");  // text, group title or tab caption
    QTest::addColumn<QString>("hint");
    // The home tab's caption is its own object name.
    QTest::newRow(component::HomeTab) << component::HomeTab << component::HomeTab << "";
    QTest::newRow(component::ZUBTab) << component::ZUBTab << "ZUB"
                                     << "";
    QTest::newRow(component::KeysTab) << component::KeysTab << "Keys"
                                      << "";
    QTest::newRow(component::DebugTab) << component::DebugTab << "Debug and Log"
                                       << "";
    QTest::newRow(component::Label2) << component::Label2 << "ZUB6- STS6 Protocol Only"
                                     << "";
    QTest::newRow(component::AcceptConditions) << component::AcceptConditions << " I accept these conditions"
                                               << "";
    QTest::newRow(component::BitBtn1) << component::BitBtn1 << "Clear Windows"
                                      << "Clear the command and response windows";
    // The protocol group's title is the string component::Protocol.
    QTest::newRow(component::CommsProtocol)
        << component::CommsProtocol << component::Protocol << "Select an emulation type";
    // The port list and the address box show no text before start-up; only their hints are set.
    QTest::newRow(component::ComboBox1) << component::ComboBox1 << ""
                                        << "Comport for TSM2xx";
    QTest::newRow(component::PortNumber) << component::PortNumber << "5100"
                                         << "Port for TSM500";
    QTest::newRow(component::Address) << component::Address << ""
                                      << "IP Address for TSM500";
    QTest::newRow(component::FixRND) << component::FixRND << "Fix RND = 5 for CTS"
                                     << "Fix the random number to 5 for CTS testing";
    QTest::newRow(component::DeterministicCheckBox)
        << component::DeterministicCheckBox << "Use Deterministic Values for Key Agreement"
        << "";
    QTest::newRow(component::ModuleType) << component::ModuleType << "Module"
                                         << "";
    QTest::newRow(component::UseRTCWindow) << component::UseRTCWindow << "Use RTC Window"
                                           << "";
    QTest::newRow(component::KENCheckBox) << component::KENCheckBox << "Check KEN Value"
                                          << "";
    QTest::newRow(component::Command) << component::Command << "ZUB Command Received"
                                      << "Command from POS";
    QTest::newRow(component::Response) << component::Response << "ZUB Response"
                                       << "Response to POS";
    QTest::newRow(component::KeyGrid) << component::KeyGrid << ""
                                      << "Loaded keys";
    QTest::newRow(component::EnforceSpeedLimit) << component::EnforceSpeedLimit << "Enforce VKLOADREQ Speed Limit"
                                                << "";
    QTest::newRow(component::AllowOutOfSequence) << component::AllowOutOfSequence << "Allow out-of-sequence VKLOADRESP"
                                                 << "";
    QTest::newRow(component::AllowInvalidTimeStamp)
        << component::AllowInvalidTimeStamp << "Allow invalid timestamp in VKLOADRESP"
        << "";
    QTest::newRow(component::DeleteVKS) << component::DeleteVKS << "Sanitise HSM (KEK slot and VK's)"
                                        << "";
    QTest::newRow(component::GenerateDetECDSAKeyPair) << component::GenerateDetECDSAKeyPair << "Generate Key Pair"
                                                      << "";
    QTest::newRow(component::GenerateDetECDHKeyPair) << component::GenerateDetECDHKeyPair << "Generate Key Pair"
                                                     << "";
    QTest::newRow(component::SaveECDSAKeys) << component::SaveECDSAKeys << "Save ECDSA Keys"
                                            << "";
    QTest::newRow(component::SaveECDHKeys) << component::SaveECDHKeys << "Save ECDH Keys"
                                           << "";
    QTest::newRow(component::DKM_Counter) << component::DKM_Counter << "00000001"
                                          << "";
}

// Before start-up: the window's design values, captions and hints.
void WindowTest::controlsCarryTheirTexts() {
    // Runs without Show, so the window is built but start-up has not run, and only design values
    // are checked.
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    WindowModule m;
    auto* widget = m.Find<QWidget>(name.toLatin1());
    QString shown;
    // The casts run in sequence and a later match overwrites an earlier one. At most one of the
    // first four kinds applies to any widget. Panes and pages then replace what was read.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) shown = button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) shown = group->title();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) shown = edit->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
    if (auto* pane = qobject_cast<QPlainTextEdit*>(widget)) {
        // This holds only if every pane listed in the rows has a QGroupBox parent.
        shown = qobject_cast<QGroupBox*>(pane->parentWidget())->title();  // panes sit in a titled group
    }
    // indexOf is -1 for anything that is not a page. For a page, the tab caption replaces whatever
    // was read above.
    if (const int page = m.Pages()->indexOf(widget); page >= 0) shown = m.Pages()->tabText(page);
    QCOMPARE(shown, caption);
    QCOMPARE(widget->toolTip(), hint);
}

void WindowTest::firstStartInAnEmptyDirectory() {
    // There is no hook, so start-up must create all four settings files in an empty directory.
    WindowModule m;
    m.Show();
    QCOMPARE(m.starts, 1);
    QVERIFY(m.startedUp);
    for (const std::string* file :
         {&m.ctx.paths.registers, &m.ctx.paths.config, &m.ctx.paths.ephemeral, &m.ctx.paths.deterministic}) {
        QVERIFY2(std::filesystem::exists(*file), file->c_str());
    }
    // The factory mode is deterministic, and the title suffix reflects it.
    QVERIFY(m.window.windowTitle().endsWith("(Deterministic Mode)"));
    QCOMPARE(Text(m.Find<QLabel>(component::MIDLabel)), "SMID = 06000001");
    QCOMPARE(Text(m.Find<QLabel>(component::FWIDLabel)), "FWID = STS6-001");
    QCOMPARE(Text(m.Find<QLabel>(component::HWIDLabel)), "HWID = Doviz-ZUB-1");
    QCOMPARE(Text(m.Find<QLabel>(component::MANLabel)), "MAN = Doviz");

    // Conditions not accepted: the home page, seen without any tab.
    QVERIFY(!m.Find<QCheckBox>(component::AcceptConditions)->isChecked());
    QCOMPARE(m.ActivePage(), component::HomeTab);
    QVERIFY(m.Pages()->currentWidget()->isVisible());
    QCOMPARE(VisibleTabs(m.Pages()), QStringList());

    // The factory settings choose serial port 100, which this machine does not have.
    QCOMPARE(m.OpenMessages(), QStringList{"Invalid comport selection. Please use setup to change comport."});
    m.CloseMessages();
    // Hiding and showing the window again is a second activation, which must not run start-up
    // again.
    m.window.hide();
    m.Show();
    QCOMPARE(m.starts, 1);  // activations after the first do not start the module again
    QVERIFY(m.OpenMessages().isEmpty());

    // The key view: the thirteen factory registers in rows 1 to 13, row 14 empty, titles fixed.
    auto* keys = m.Find<QTableWidget>(component::KeyGrid);
    // Row 0 holds the titles, rows 1 to 13 the registers and row 14 is spare: 1 + 13 + 1 = 15
    // rows.
    QCOMPARE(keys->rowCount(), 15);
    QCOMPARE(keys->columnCount(), 11);
    // Pixel widths are compared exactly, so any change to the grid's design must update this list.
    const QList<int> keyWidths{56, 272, 64, 32, 56, 38, 45, 41, 41, 112, 109};
    for (int c = 0; c < keys->columnCount(); ++c) QCOMPARE(keys->columnWidth(c), keyWidths[c]);
    QCOMPARE(keys->rowHeight(1), 18);
    QCOMPARE(Cell(keys, 0, 10), "EXP");
    QVERIFY(!(keys->item(0, 0)->flags() & Qt::ItemIsEditable));
    // arg(r, 2, 10, '0') pads to two digits, so 1 gives VKREG01 and 13 gives VKREG13.
    for (int r = 1; r <= 13; ++r) QCOMPARE(Cell(keys, r, 2), QString("VKREG%1").arg(r, 2, 10, QChar('0')));
    QCOMPARE(Cell(keys, 14, 2), "");
    QCOMPARE(keys->toolTip(), "Loaded keys");

    // The log view: no log file yet, so the title row alone.
    auto* log = m.Find<QTableWidget>(component::LogGrid);
    QCOMPARE(log->rowCount(), 1);
    const QList<int> logWidths{53, 105, 147, 204};
    const QStringList logTitles{"Entry", "TimeStamp", "EventType", "Message"};
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(log->columnWidth(c), logWidths[c]);
        QCOMPARE(Cell(log, 0, c), logTitles[c]);
    }

    // The two pages without a tab are reached through the View menu.
    for (const char* page : {component::KeysTab, component::DebugTab, component::ZUBTab}) {
        // The View actions are named "View" followed by the page's name, for example ViewKeysTab.
        // The panel's activePage must follow each switch, as the module's logic reads it there.
        m.Find<QAction>(QByteArray("View") + page)->trigger();
        QCOMPARE(m.ActivePage(), page);
        QVERIFY(m.Pages()->currentWidget()->isVisible());
        QCOMPARE(QString::fromStdString(m.panel.activePage), page);
    }
}

void WindowTest::tabsFollowTheDebugSetting_data() {
    QTest::addColumn<QString>("debug");
    QTest::addColumn<QStringList>("tabs");
    // DEBUG=0 hides the whole tab bar, which VisibleTabs reports as an empty list. DEBUG=1 shows
    // two tabs, listed in index order.
    QTest::newRow("0 hides every tab") << "0" << QStringList();
    QTest::newRow("1 shows home and ZUB only") << "1" << QStringList{component::HomeTab, component::ZUBTab};
}

void WindowTest::tabsFollowTheDebugSetting() {
    QFETCH(QString, debug);
    QFETCH(QStringList, tabs);
    // Capturing by reference is fine because the hook runs inside the constructor while debug is
    // still alive.
    WindowModule m([&](const SettingsPaths& paths) {
        PrepareTcp(paths);
        QVERIFY(WriteIniValue(paths.config, "SETUP", "DEBUG", debug.toStdString()));
        QVERIFY(WriteIniValue(paths.config, "CONDITIONS", "ACCEPTED", "YES"));
    });
    m.Show();
    QCOMPARE(VisibleTabs(m.Pages()), tabs);
    QCOMPARE(m.ActivePage(), component::ZUBTab);  // conditions accepted: the module opens on ZUB
    QVERIFY(m.Find<QCheckBox>(component::AcceptConditions)->isChecked());
    QVERIFY(m.OpenMessages().isEmpty());
}

void WindowTest::conditionsGateTheTrafficThePanesShow() {
    WindowModule m(PrepareTcp);
    m.Show();
    // A non-zero port shows the module asked for port 0 and got a real port from the system.
    QVERIFY(m.ListeningPort() != 0);
    auto* command = m.Find<QPlainTextEdit>(component::Command);
    auto* response = m.Find<QPlainTextEdit>(component::Response);

    QCOMPARE(m.Transact("SM?QD"), "GL!ER99PZUB conditions not accepted. Comms not available~");
    // The panes follow their text within a moment: polled, bounded.
    QTRY_VERIFY(response->toPlainText().startsWith("GL!ER99PZUB conditions not accepted."));
    // While the conditions are refused, the command pane stays empty although the response pane
    // shows the refusal.
    QCOMPARE(command->toPlainText(), "");

    // The click both stores YES at once and switches to the ZUB page, as the next two checks show.
    Click(m.Find<QCheckBox>(component::AcceptConditions));
    QCOMPARE(m.Config("CONDITIONS", "ACCEPTED"), "YES");
    QCOMPARE(m.ActivePage(), component::ZUBTab);

    // Once the conditions are accepted, the same loopback path is served with the module's
    // identity.
    QCOMPARE(m.Transact("SM?DI"), "SM!DI00P06000001~PSTS6-001~");
    // A TCP command shows its header bytes in brackets and [00] for its CR; the reply ends in [0D].
    QTRY_VERIFY(response->toPlainText().contains("SM!DI00"));
    QVERIFY2(command->toPlainText().startsWith("[") && command->toPlainText().contains("SM?DI") &&
                 command->toPlainText().endsWith("[00]"),
             qPrintable(command->toPlainText()));
    QVERIFY2(
        response->toPlainText().contains("SM!DI00P06000001~PSTS6-001~") && response->toPlainText().endsWith("[0D]"),
        qPrintable(response->toPlainText()));

    // The module's identity is what the box shows: an edit changes the reply, not the header label.
    m.Find<QAction>("ViewKeysTab")->trigger();
    // The identity boxes sit on the Keys page, which the action above shows, so the box can take
    // focus for typing.
    Type(m.Find<QLineEdit>(component::HSM_ECDH_INI_MID), "06000099");
    QCOMPARE(m.Transact("SM?DI"), "SM!DI00P06000099~PSTS6-001~");
    QCOMPARE(Text(m.Find<QLabel>(component::MIDLabel)), "SMID = 06000001");

    // "Clear Windows" empties both panes and nothing else.
    m.panel.SetPaneText(component::VKLoadRESPLoad, "kept");
    // The key-load pane was filled directly through the panel as a control sample, and Clear
    // Windows must leave it untouched.
    Click(m.Find<QPushButton>(component::BitBtn1));
    QTRY_COMPARE(command->toPlainText(), "");
    QTRY_COMPARE(response->toPlainText(), "");
    QCOMPARE(Text(m.Find<QPlainTextEdit>(component::VKLoadRESPLoad)), "kept");

    // Unticking refuses commands again and stays on the page.
    m.Find<QAction>("ViewZUBTab")->trigger();
    // The conditions box sits on the home page, which must be shown for the click to reach its
    // indicator.
    m.Find<QAction>("ViewHomeTab")->trigger();
    Click(m.Find<QCheckBox>(component::AcceptConditions));
    QCOMPARE(m.Config("CONDITIONS", "ACCEPTED"), "NO");
    QCOMPARE(m.ActivePage(), component::HomeTab);
    QCOMPARE(m.Transact("SM?DI"), "GL!ER99PZUB conditions not accepted. Comms not available~");
}

void WindowTest::modeSwitchShowsTheIdentityOfTheMode() {
    WindowModule m(PrepareTcp);
    m.Show();
    auto* mode = m.Find<QCheckBox>(component::DeterministicCheckBox);
    QVERIFY(mode->isChecked());
    const QString deterministicQ = Text(m.Find<QLineEdit>(component::HSM_ECDSA_Q));
    // Only the length is checked here. The value itself is kept to compare after the round trip
    // back to deterministic mode.
    QCOMPARE(deterministicQ.size(), 194);

    // Unticking switches to the ephemeral identity. The config mode, the title and all three
    // header labels change, and the four key boxes and the ECDH pane read empty.
    Click(mode);
    QVERIFY(!mode->isChecked());
    QCOMPARE(m.Config("KAS", "MODE"), "Ephemeral");
    QVERIFY(m.window.windowTitle().endsWith("(Ephemeral Mode)"));
    QCOMPARE(Text(m.Find<QLabel>(component::MIDLabel)), "SMID = 81000006");
    QCOMPARE(Text(m.Find<QLabel>(component::HWIDLabel)), "HWID = MORV-ZUB-1");
    QCOMPARE(Text(m.Find<QLabel>(component::MANLabel)), "MAN = MORV");
    for (const char* box :
         {component::HSM_ECDSA_Q, component::HSM_ECDSA_d, component::HSM_ECDH_Q, component::HSM_ECDH_d}) {
        QCOMPARE(Text(m.Find<QLineEdit>(box)), "");
    }
    QCOMPARE(Text(m.Find<QPlainTextEdit>(component::HSM_ECDH_PUBKEY)), "");

    // Ticking again reloads the deterministic identity from its file, so the key box matches both
    // its earlier text and the stored value.
    Click(mode);
    QCOMPARE(m.Config("KAS", "MODE"), "Deterministic");
    QVERIFY(m.window.windowTitle().endsWith("(Deterministic Mode)"));
    QCOMPARE(Text(m.Find<QLabel>(component::MIDLabel)), "SMID = 06000001");
    QCOMPARE(Text(m.Find<QLineEdit>(component::HSM_ECDSA_Q)), deterministicQ);
    QCOMPARE(Text(m.Find<QLineEdit>(component::HSM_ECDSA_Q)),
             Ini(m.ctx.paths.deterministic, "HSM_ECDSA", component::HSM_ECDSA_Q));
}

void WindowTest::portControlsStoreTheirSettings() {
    WindowModule m;  // factory settings: serial port 100, which does not open
    m.Show();
    // Dismisses the invalid-comport box from start-up, so later OpenMessages checks see only new
    // boxes.
    m.CloseMessages();
    m.Find<QAction>("ViewZUBTab")->trigger();
    // Item 0 is the serial protocol, which the factory settings choose. Item 1 is TCP.
    QVERIFY(Item(m, component::CommsProtocol, 0)->isChecked());

    // A port typed in is stored at once; switching to TCP listens on it.
    auto* portNumber = m.Find<QLineEdit>(component::PortNumber);
    // Port 0 lets the system choose when TCP starts listening below.
    Type(portNumber, "0");
    QCOMPARE(m.Config("SETUP", "TCPPORT"), "0");
    Click(Item(m, component::CommsProtocol, 1));
    QCOMPARE(m.Config("SETUP", "SMTYPE"), "TSM500");
    QVERIFY(m.driver.TcpIsListening());
    // With TCP active the port list shows its placeholder and has no selection, which is index -1.
    QCOMPARE(m.Find<QComboBox>(component::ComboBox1)->placeholderText(), "Not selected");
    QCOMPARE(m.Find<QComboBox>(component::ComboBox1)->currentIndex(), -1);
    const std::uint16_t listening = m.ListeningPort();

    // A new port is stored but the listening socket stays where it is.
    Type(portNumber, "5123");
    QCOMPARE(m.Config("SETUP", "TCPPORT"), "5123");
    QCOMPARE(m.ListeningPort(), listening);

    // Picking a serial port in the list stores it with 9600 baud.
    m.panel.serialPortList = {"1", "3", "7"};
    // The panel's list is set directly, and Changed makes the window refill the combo box from it,
    // giving three entries.
    m.panel.Changed(component::ComboBox1);
    auto* ports = m.Find<QComboBox>(component::ComboBox1);
    QCOMPARE(ports->count(), 3);
    ports->showPopup();
    QAbstractItemView* list = ports->view();
    // Clicks the popup row at index 1, the second entry "3", inside the view's viewport, as an
    // operator's pick would.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    QCOMPARE(m.Config("COMPORT", "COMPORT"), "3");
    QCOMPARE(m.Config("COMPORT", "BAUD"), "9600");

    // Serial port 3 does not open here: the switch is refused and TCP stays stored.
    Click(Item(m, component::CommsProtocol, 0));
    // The refusal shows the same message as at start-up, and the stored type stays TCP.
    QCOMPARE(m.OpenMessages(), QStringList{"Invalid comport selection. Please use setup to change comport."});
    QCOMPARE(m.Config("SETUP", "SMTYPE"), "TSM500");
}

void WindowTest::logViewAfterTwentyFiveEvents() {
    WindowModule m(PrepareTcp);
    m.Show();
    auto* log = m.Find<QTableWidget>(component::LogGrid);
    for (int i = 1; i <= 25; ++i) {
        // Each event moves the fixed clock on by 1, so each entry gets its own timestamp.
        m.clock.Advance(1);
        AppendEvent(m.ctx, EventType::Command, "event " + std::to_string(i));
    }
    // Twenty entries kept under the title row, newest first, numbered from 0.
    QCOMPARE(log->rowCount(), 21);
    // 25 events with 20 kept: entries 0 to 19 show events 25 down to 6. Row 1 is entry 0 and row
    // 20 is entry 19.
    QCOMPARE(Cell(log, 1, 0), "0");
    QCOMPARE(Cell(log, 1, 3), "event 25");
    QCOMPARE(Cell(log, 20, 0), "19");
    QCOMPARE(Cell(log, 20, 3), "event 6");
    // Column 2 shows the event type as stored, compared here literally.
    QCOMPARE(Cell(log, 1, 2), "51");

    // An operator edit goes to the log file with the next event.
    m.Find<QAction>("ViewDebugTab")->trigger();
    // Row 2 holds entry 1. The Debug page is shown first so the grid is visible and can take
    // clicks.
    const QPoint cell = log->visualItemRect(log->item(2, 3)).center();
    // A single click selects the cell, then a double click opens the grid's line editor, which
    // takes focus.
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(log->viewport(), Qt::LeftButton, {}, cell);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    // Selecting all first makes the typed text replace the cell's old text.
    editor->selectAll();
    QTest::keyClicks(editor, "edited by the operator");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(Cell(log, 2, 3), "edited by the operator");  // the editor commits through the event loop
    AppendEvent(m.ctx, EventType::Command, "event 26");
    // Appending event 26 moves every entry down one place, so the edited entry 1 is now stored as
    // LOG2 and the new event as LOG0.
    QCOMPARE(Ini(m.ctx.paths.log, "LOG2", "MESSAGE"), "edited by the operator");
    QCOMPARE(Ini(m.ctx.paths.log, "LOG0", "MESSAGE"), "event 26");
}

void WindowTest::sanitiseEmptiesTheRegistersAndTheSlot() {
    WindowModule m(PrepareTcp);
    m.Show();
    // Factory settings start with an active KEK slot, so the NONE checked later shows the button's
    // effect.
    QCOMPARE(Text(m.Find<QLabel>(component::KEKSlotStatus)), "ACTIVE");
    m.Find<QAction>("ViewKeysTab")->trigger();
    Click(m.Find<QPushButton>(component::DeleteVKS));

    auto* keys = m.Find<QTableWidget>(component::KeyGrid);
    // Every register row empties, while the title row keeps "Register".
    for (int r = 1; r < keys->rowCount(); ++r) QCOMPARE(Cell(keys, r, 2), "");
    QCOMPARE(Cell(keys, 0, 2), "Register");
    QCOMPARE(Text(m.Find<QLabel>(component::KEKSlotIDLabel)), "");
    QCOMPARE(Text(m.Find<QLabel>(component::KEKSlotStatus)), "NONE");
    QCOMPARE(m.Config("KEKSLOT", "KEKSLOTID"), "");
    QCOMPARE(m.Config("KEKSLOT", "KEKSLOTSTATE"), "NONE");
    for (int n = 1; n <= 13; ++n) {
        // Each register section, VKREG01 to VKREG13, stores NULL as its VK in the registers file.
        QCOMPARE(Ini(m.ctx.paths.registers, QString("VKREG%1").arg(n, 2, 10, QChar('0')).toLatin1(), "VK"), "NULL");
    }
    QVERIFY(m.OpenMessages().isEmpty());  // no question, no message
}

void WindowTest::optionsOfTheKeysAndZubPages_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("stored");  // the ZUB6CONF.INI value after ticking; empty when nothing is stored
    // Only the speed-limit box writes to the config file. It stores ON when ticked and OFF when
    // unticked. The other rows leave the file byte for byte as it was.
    QTest::newRow(component::EnforceSpeedLimit) << component::EnforceSpeedLimit << "SPEEDLIMIT/ENFORCESPEEDLIMIT=ON";
    QTest::newRow(component::AllowInvalidTimeStamp) << component::AllowInvalidTimeStamp << "";
    QTest::newRow(component::AllowOutOfSequence) << component::AllowOutOfSequence << "";
    QTest::newRow(component::UseRTCWindow) << component::UseRTCWindow << "";
    QTest::newRow(component::FixRND) << component::FixRND << "";
    QTest::newRow(component::KENCheckBox) << component::KENCheckBox << "";
}

void WindowTest::optionsOfTheKeysAndZubPages() {
    QFETCH(QString, box);
    QFETCH(QString, stored);
    WindowModule m(PrepareTcp);
    m.Show();
    // The speed limit and the two Allow boxes live on the Keys page; the others live on the ZUB
    // page.
    m.Find<QAction>(box == component::EnforceSpeedLimit || box.startsWith("Allow") ? "ViewKeysTab" : "ViewZUBTab")
        ->trigger();
    auto* check = m.Find<QCheckBox>(box.toLatin1());
    // Snapshots of the options and of the raw config bytes let the checks below prove that only
    // the clicked option moved.
    const Options before = m.panel.options;
    const std::string configBefore = test::ReadFile(m.ctx.paths.config);
    const bool wasTicked = check->isChecked();

    Click(check);
    QCOMPARE(check->isChecked(), !wasTicked);
    // Exactly this option changed in the state the logic reads.
    const std::pair<const char*, bool Options::*> flags[] = {
        {component::EnforceSpeedLimit, &Options::enforceSpeedLimit},
        {component::AllowInvalidTimeStamp, &Options::allowInvalidTimeStamp},
        {component::AllowOutOfSequence, &Options::allowOutOfSequence},
        {component::UseRTCWindow, &Options::useRtcWindow},
        {component::FixRND, &Options::fixRnd},
        {component::KENCheckBox, &Options::kenCheck},
        {component::DeterministicCheckBox, &Options::deterministic}};
    // Pointers to members map each box name to its Options field. DeterministicCheckBox has no
    // data row, so its flag must simply stay as it was. For example, clicking FixRND flips fixRnd
    // and nothing else.
    for (const auto& [name, flag] : flags) {
        QCOMPARE(m.panel.options.*flag, box == name ? !(before.*flag) : before.*flag);
    }
    QCOMPARE(m.panel.options.moduleType, before.moduleType);
    if (stored.isEmpty()) {
        // Compares bytes, so even a rewrite that only reorders or reformats the file would fail.
        QVERIFY(test::ReadFile(m.ctx.paths.config) == configBefore);
    } else {
        // "SPEEDLIMIT/ENFORCESPEEDLIMIT=ON" splits on "/" and "=" into section, key and value.
        const QStringList parts = stored.split(QRegularExpression("[/=]"));
        QCOMPARE(m.Config(parts[0].toLatin1(), parts[1].toLatin1()), parts[2]);
        // A second click unticks the box, and the key must then hold OFF rather than disappear.
        Click(check);
        QCOMPARE(m.Config(parts[0].toLatin1(), parts[1].toLatin1()), "OFF");
    }

    // The module type is a radio group: Manufacturing and back, stored nowhere.
    m.Find<QAction>("ViewZUBTab")->trigger();
    // Item 1 is Manufacturing and item 0 is Vending. Neither click touches the config file's
    // options.
    Click(Item(m, component::ModuleType, 1));
    QCOMPARE(m.panel.options.moduleType, ModuleType::Manufacturing);
    Click(Item(m, component::ModuleType, 0));
    QCOMPARE(m.panel.options.moduleType, ModuleType::Vending);
}

void WindowTest::generationAndExportWriteTheFiles_data() {
    QTest::addColumn<bool>("deterministic");
    QTest::newRow("deterministic") << true;
    QTest::newRow("ephemeral") << false;
}

void WindowTest::generationAndExportWriteTheFiles() {
    QFETCH(bool, deterministic);
    WindowModule m(PrepareTcp);
    m.Show();
    // Ephemeral rows untick the mode first, so identity below names the ephemeral file.
    if (!deterministic) Click(m.Find<QCheckBox>(component::DeterministicCheckBox));
    m.Find<QAction>("ViewKeysTab")->trigger();
    const std::string& identity = deterministic ? m.ctx.paths.deterministic : m.ctx.paths.ephemeral;
    // The module record before any generation, kept to compare with the regenerated one.
    const QString factoryModuleRecord = Ini(identity, "HSM_ECDH", "HSM_ECDH_PUBKEY_SM");
    SaveDialogSeen seen;

    // Cancelling the dialog writes nothing.
    AnswerSaveDialog("", seen);
    // An empty name makes the helper reject the dialog. The stored public key stays NULL, so
    // nothing was written.
    Click(m.Find<QPushButton>(component::SaveECDSAKeys));
    QCOMPARE(seen.title, "Save HSM ECDSA Public key");
    QCOMPARE(Ini(identity, "HSM_ECDSA", component::HSM_ECDSA_PUBKEY), "NULL");

    // The manufacturer key pair: three marker lines in the box and in the file.
    Click(m.Find<QPushButton>(component::GenerateDetECDSAKeyPair));
    // Generation raises no message box. Its record is then read back from the identity file.
    QVERIFY(m.OpenMessages().isEmpty());
    const QString manufacturerRecord = Ini(identity, "HSM_ECDSA", "HSM_ECDSA_PUBKEY_MAN");
    QVERIFY(manufacturerRecord.startsWith("PK.ECDSA.1|"));
    QCOMPARE(Text(m.Find<QLineEdit>(component::HSM_ECDSA_Q)), Ini(identity, "HSM_ECDSA", component::HSM_ECDSA_Q));
    // Only "manufacturer" is typed, yet the check below expects manufacturer.txt to be the file
    // written.
    AnswerSaveDialog("manufacturer", seen);
    Click(m.Find<QPushButton>(component::SaveECDSAKeys));
    // The dialog opens in the temporary working directory.
    QCOMPARE(seen.directory, QString::fromStdString(m.dir.path().string()));
    const QStringList manufacturerFile = FileLines(m.dir.File("manufacturer.txt"));
    QCOMPARE(manufacturerFile,
             (QStringList{"--STS:PK.ECDSA.1 BEGINS--", manufacturerRecord, "--STS:PK.ECDSA.1 ENDS--"}));
    // The stored public key is the file's three lines joined with no separator.
    QCOMPARE(Ini(identity, "HSM_ECDSA", component::HSM_ECDSA_PUBKEY), manufacturerFile.join(""));

    // The module key pair, signed with the manufacturer key in the box: the record and its digest line.
    Click(m.Find<QPushButton>(component::GenerateDetECDHKeyPair));
    // The module pair is generated while the manufacturer key is in its box, with no message box
    // raised.
    QVERIFY(m.OpenMessages().isEmpty());
    const QString moduleRecord = Ini(identity, "HSM_ECDH", "HSM_ECDH_PUBKEY_SM");
    QVERIFY(moduleRecord.startsWith("PK.ECDH.1|"));
    if (deterministic) {
        QCOMPARE(moduleRecord, factoryModuleRecord);  // regeneration reproduces the stored identity
    } else {
        QVERIFY(moduleRecord != factoryModuleRecord);
    }
    AnswerSaveDialog("module.txt", seen);
    Click(m.Find<QPushButton>(component::SaveECDHKeys));
    // The ECDH dialog title was captured by the helper; the directory stays the working one.
    QCOMPARE(seen.title, "Save HSM ECDH Public key");
    const QStringList moduleFile = FileLines(m.dir.File("module.txt"));
    QCOMPARE(moduleFile.size(), 2);
    QCOMPARE(moduleFile[0], moduleRecord);
    // The second line is "#" followed by 40 characters, 41 characters in all.
    QVERIFY(moduleFile[1].startsWith("#") && moduleFile[1].size() == 41);
    // The pane shows the two lines joined by a newline, while the stored value joins them with
    // nothing.
    QCOMPARE(moduleFile.join("\n"), Text(m.Find<QPlainTextEdit>(component::HSM_ECDH_PUBKEY)));
    QCOMPARE(Ini(identity, "HSM_ECDH", component::HSM_ECDH_PUBKEY), moduleFile.join(""));
}

void WindowTest::keyViewFollowsDeletionsAndKeyLoads() {
    WindowModule m(PrepareTcp);
    m.Show();
    // The conditions must be accepted before the POS commands below are served.
    Click(m.Find<QCheckBox>(component::AcceptConditions));
    auto* keys = m.Find<QTableWidget>(component::KeyGrid);
    auto* log = m.Find<QTableWidget>(component::LogGrid);

    // Register 5 deleted by the POS: the rows close up and the last one empties.
    QCOMPARE(m.Transact("SM?KDP5~"), "SM!KD00");
    const QStringList expected{"VKREG01", "VKREG02", "VKREG03", "VKREG04", "VKREG06", "VKREG07",
                               "VKREG08", "VKREG09", "VKREG10", "VKREG11", "VKREG12", "VKREG13"};
    for (int r = 1; r <= 12; ++r) QCOMPARE(Cell(keys, r, 2), expected[r - 1]);
    QCOMPARE(Cell(keys, 13, 2), "");
    // The deletion is logged as the newest entry, in row 1, together with its reply text.
    QCOMPARE(Cell(log, 1, 3), "Delete Key:SM!KD00");

    // An operator edit of a register cell changes the register list the POS gets, not the register file.
    const QByteArray registersBefore = QByteArray::fromStdString(test::ReadFile(m.ctx.paths.registers));
    keys->item(1, 2)->setText("VKREG42");  // as the grid's editor commits it
    const QString query = m.Transact("SM?KQPMORV-TEST-KMC~");
    // The list is built from the grid: the edited cell gives N42 first, followed by 2, 3, 4 and 6
    // to 13, with 5 gone.
    QVERIFY2(query.endsWith("~N42~N2~N3~N4~N6~N7~N8~N9~N10~N11~N12~N13~"), qPrintable(query));
    // The register file's bytes equal the snapshot, so the edit reached the grid and the replies
    // only.
    QCOMPARE(QByteArray::fromStdString(test::ReadFile(m.ctx.paths.registers)), registersBefore);

    // A whole key load from a KMC: accepting its response erases the registers (vending), then the key
    // arrives in register 1; the grid, the slot labels and the key-load panes follow.
    const auto kmc = kmcsim::MakeKmcKey("");
    // The module key is read from the deterministic identity, the mode that is active at factory
    // settings.
    const auto module = kmcsim::ModuleKeyFromIdentityFile(m.ctx.paths.deterministic);
    std::string error;
    const auto key = kmcsim::ParseKeySpec("1F2E3D4C5B6A7988,SGC=0000123456,KRN=1", error);
    // ParseKeySpec reports its reason through error. All three values must be present before the
    // plan is built.
    QVERIFY(kmc && module && key);
    const kmcsim::KeyLoadPlan plan{*kmc, *module, {*key}};
    const std::uint16_t port = m.ListeningPort();
    // The connect time-out is 10000 ms, against Transact's 5000. If the connection fails, the
    // lambda returns a result carrying the connect message, so QVERIFY2 can print it.
    const kmcsim::KeyLoadResult load = m.AsPos([&plan, port] {
        std::string why;
        auto pos = pos::PosClient::ConnectTcp("127.0.0.1", port, 10000, why);
        kmcsim::KeyLoadResult result;
        result.error = why;
        return pos ? kmcsim::RunKeyLoad(*pos, plan) : result;
    });
    QVERIFY2(load.ok, load.error.c_str());
    QCOMPARE(Cell(keys, 1, 1), "1F2E3D4C5B6A7988");
    QCOMPARE(Cell(keys, 1, 2), "VKREG01");
    // Vending erases every register before the load, so only row 1 holds a key afterwards.
    for (int r = 2; r < keys->rowCount(); ++r) QCOMPARE(Cell(keys, r, 2), "");
    QCOMPARE(Text(m.Find<QLabel>(component::KEKSlotStatus)), "ACTIVE");
    QTRY_VERIFY(Text(m.Find<QPlainTextEdit>(component::VKLoadRESPLoad)).startsWith("VKLOAD.RESP.1|"));
    // The pane fills through the event loop, so its 15 lines are polled for before its content is
    // read.
    QTRY_COMPARE(Text(m.Find<QPlainTextEdit>(component::RichEdit1)).split('\n').size(), 15);
    const QStringList stored = Text(m.Find<QPlainTextEdit>(component::RichEdit1)).split('\n');
    QVERIFY(stored.contains("SGC: 123456") && stored.contains("KRN: 1"));
}

void WindowTest::serialLineServesAndClosesWithTheWindow() {
    WindowModule m([](const SettingsPaths& paths) {
        PrepareTcp(paths);
        QVERIFY(WriteIniValue(paths.config, "CONDITIONS", "ACCEPTED", "YES"));
    });
    // A pseudo-terminal pair in the temporary directory gives two connected ends: ModuleEnd for
    // the module and PosEnd for the POS.
    e2e::PtyPair line(m.dir.path().string(), "line");
    QVERIFY(line.Ready());
    m.Show();

    // The operator picks the line in the port list, then switches to the serial protocol.
    m.panel.serialPortList = {"1", line.ModuleEnd()};
    // The line's module end is entry 1, the entry the click below picks.
    m.panel.Changed(component::ComboBox1);
    auto* ports = m.Find<QComboBox>(component::ComboBox1);
    ports->showPopup();
    QAbstractItemView* list = ports->view();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    QCOMPARE(m.Config("COMPORT", "COMPORT").toStdString(), line.ModuleEnd());
    // Item 0 switches to serial. Because this port opens, no message appears and the stored type
    // changes.
    Click(Item(m, component::CommsProtocol, 0));
    QVERIFY2(m.OpenMessages().isEmpty(), qPrintable(m.OpenMessages().join('|')));
    QCOMPARE(m.Config("SETUP", "SMTYPE"), "TSM250");
    QCOMPARE(ports->currentText().toStdString(), line.ModuleEnd());
    QVERIFY(m.driver.SerialIsOpen());

    // A POS on the other end of the line is answered; serial commands accumulate in the pane.
    const std::string posEnd = line.PosEnd();
    // Both commands go over one opened line. Each reply is followed by "|", so a missing reply
    // shows as an empty field.
    const QString replies = QString::fromStdString(m.AsPos([posEnd] {
        std::string error;
        auto pos = pos::PosClient::OpenSerial(posEnd, 9600, error);
        if (!pos) return "no line: " + error;
        std::string texts;
        for (const char* command : {"SM?DI", "SM?ID"}) texts += pos->Transact(command, 5000).reply.text + "|";
        return texts;
    }));
    QCOMPARE(replies, "SM!DI00P06000001~PSTS6-001~|SM!ID0006000001STS6-001----------------|");
    // Polled until both commands are in the pane, one per line.
    QTRY_COMPARE(Text(m.Find<QPlainTextEdit>(component::Command)).split('\n').size(), 2);
    const QStringList commands = Text(m.Find<QPlainTextEdit>(component::Command)).split('\n');
    QVERIFY(commands[0].startsWith("SM?DI") && commands[1].startsWith("SM?ID"));

    // Closing the window closes the line.
    m.window.close();
    // The window's close handling closes the serial line before close returns.
    QVERIFY(!m.driver.SerialIsOpen());
}

namespace {

// The operator acts on the control as a test row names it.
void Act(WindowModule& m, const QString& control, SaveDialogSeen& seen) {
    // The name is kept as a std::string for the push-button lookup below, which takes a char
    // pointer.
    const std::string name = control.toStdString();
    // Any named check box is clicked on its indicator; the other controls are matched by name
    // below.
    if (auto* box = m.window.findChild<QCheckBox*>(control)) {
        Click(box);
    } else if (control == component::PortNumber) {
        // 5123 is the value the PortNumber row expects to be stored.
        Type(m.Find<QLineEdit>(component::PortNumber), "5123");
    } else if (control == component::ComboBox1) {
        auto* ports = m.Find<QComboBox>(component::ComboBox1);
        ports->showPopup();
        QAbstractItemView* list = ports->view();
        // Index 1 is "3" in the {"1", "3", "7"} list that the blocked-write test installs, which
        // matches COMPORT=3.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    } else if (control == component::CommsProtocol) {
        // Item 1 switches to TCP; the CommsProtocol row starts on serial for this reason.
        Click(Item(m, component::CommsProtocol, 1));
    } else {
        // The Save buttons open a file dialog, so the answer must be armed before the click.
        if (control.startsWith("Save")) AnswerSaveDialog("exported.txt", seen);
        Click(m.Find<QPushButton>(name.c_str()));
    }
    QTest::qWait(60);  // the panes' delayed redraw included
}

// The five settings files' bytes.
QStringList FileBytes(const WindowModule& m) {
    // The log file is included with the four settings files, so even an extra log entry counts as
    // a change.
    QStringList bytes;
    for (const std::string* f : {&m.ctx.paths.registers, &m.ctx.paths.config, &m.ctx.paths.ephemeral,
                                 &m.ctx.paths.deterministic, &m.ctx.paths.log})
        bytes << QString::fromStdString(test::ReadFile(*f));
    return bytes;
}

}  // namespace

void WindowTest::blockedWritesChangeNothingShown_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("page");     // the View action that shows the control's page
    QTest::addColumn<QString>("blocked");  // the file whose rewrite is blocked
    QTest::addColumn<bool>("serial");      // start on the serial line (else TCP)
    QTest::addColumn<QString>("done");     // FILE:SECTION:KEY=VALUE stored, "file:NAME" saved, or "box:NAME~TEXT" shown
    // Each row pairs a control with the file whose rewrite is blocked. DeleteVKS blocks the
    // registers file but checks its success in the config file.
    QTest::newRow(component::AcceptConditions) << component::AcceptConditions << "ViewHomeTab"
                                               << "ZUB6CONF.INI" << false << "ZUB6CONF.INI:CONDITIONS:ACCEPTED=YES";
    QTest::newRow(component::DeterministicCheckBox) << component::DeterministicCheckBox << "ViewZUBTab"
                                                    << "ZUB6CONF.INI" << false << "ZUB6CONF.INI:KAS:MODE=Ephemeral";
    QTest::newRow(component::EnforceSpeedLimit)
        << component::EnforceSpeedLimit << "ViewKeysTab"
        << "ZUB6CONF.INI" << false << "ZUB6CONF.INI:SPEEDLIMIT:ENFORCESPEEDLIMIT=ON";
    QTest::newRow(component::PortNumber) << component::PortNumber << "ViewZUBTab"
                                         << "ZUB6CONF.INI" << false << "ZUB6CONF.INI:SETUP:TCPPORT=5123";
    QTest::newRow(component::ComboBox1) << component::ComboBox1 << "ViewZUBTab"
                                        << "ZUB6CONF.INI" << false << "ZUB6CONF.INI:COMPORT:COMPORT=3";
    // Starts on serial, so clicking item 1 is a real switch to TCP.
    QTest::newRow(component::CommsProtocol) << component::CommsProtocol << "ViewZUBTab"
                                            << "ZUB6CONF.INI" << true << "ZUB6CONF.INI:SETUP:SMTYPE=TSM500";
    QTest::newRow(component::DeleteVKS) << component::DeleteVKS << "ViewKeysTab"
                                        << "ZUB6.INI" << false << "ZUB6CONF.INI:KEKSLOT:KEKSLOTSTATE=NONE";
    QTest::newRow(component::GenerateDetECDSAKeyPair)
        << component::GenerateDetECDSAKeyPair << "ViewKeysTab"
        << "ZUB6DET.INI" << false << "box:HSM_ECDSA_PUBKEY~--STS:PK.ECDSA.1 BEGINS--";
    // Success for the ECDH pair is a newline followed by "#" in the box, the start of the digest
    // line.
    QTest::newRow(component::GenerateDetECDHKeyPair) << component::GenerateDetECDHKeyPair << "ViewKeysTab"
                                                     << "ZUB6DET.INI" << false << "box:HSM_ECDH_PUBKEY~\n#";
    QTest::newRow(component::SaveECDSAKeys) << component::SaveECDSAKeys << "ViewKeysTab"
                                            << "ZUB6DET.INI" << false << "file:exported.txt";
    QTest::newRow(component::SaveECDHKeys) << component::SaveECDHKeys << "ViewKeysTab"
                                           << "ZUB6DET.INI" << false << "file:exported.txt";
}

// The operator acts on a control whose setting or result cannot be stored: a message box names the file,
// the window shows exactly what it showed before and no file changes; once the file can be written the
// same action stores its result.
void WindowTest::blockedWritesChangeNothingShown() {
    QFETCH(QString, control);
    QFETCH(QString, page);
    QFETCH(QString, blocked);
    QFETCH(bool, serial);
    QFETCH(QString, done);
    // The conditional picks between two functions of the same type, and the result converts to
    // std::function.
    WindowModule m(serial ? PrepareSerial : PrepareTcp);
    m.Show();
    m.CloseMessages();
    m.Find<QAction>(page.toLatin1())->trigger();
    // The port list is filled on every row, so the ComboBox1 row has an index 1 to pick.
    m.panel.serialPortList = {"1", "3", "7"};
    m.panel.Changed(component::ComboBox1);
    SaveDialogSeen seen;
    const auto act = [&] { Act(m, control, seen); };
    const auto files = [&] { return FileBytes(m); };
    // The full path of the blocked file, which every message must contain.
    const std::string file = m.dir.File(blocked.toStdString());
    // A character, not a one-letter string, in front: GCC 12 at -O3 takes "x" + std::string for an
    // overlapping copy (a false -Wrestrict), which the project's -Werror builds refuse.
    const auto blocker = m.dir.path() / ('.' + blocked.toStdString() + ".tmp");

    // Snapshots are taken after the list refill and before the blocker exists, so only the action
    // can change them.
    const QStringList shownBefore = Shown(m);
    const QStringList filesBefore = files();
    // A directory standing at this temporary path next to the file is what makes the rewrite fail
    // in this test.
    std::filesystem::create_directory(blocker);
    act();
    const QStringList messages = m.OpenMessages();
    // At least one box must appear, and every box must name the blocked file's full path.
    QVERIFY(!messages.isEmpty());
    for (const QString& message : messages)
        QVERIFY2(message.contains(QString::fromStdString(file)), qPrintable(message));
    m.CloseMessages();
    QCOMPARE(Shown(m), shownBefore);
    QCOMPARE(files(), filesBefore);
    // For the Save rows, the export file must not exist while the write is blocked.
    QVERIFY(!std::filesystem::exists(m.dir.File("exported.txt")));

    std::filesystem::remove(blocker);
    // With the blocker gone, the same action must succeed and raise no box.
    act();
    QCOMPARE(m.OpenMessages(), QStringList{});
    if (done.startsWith("file:")) {
        QVERIFY(std::filesystem::exists(m.dir.File(done.mid(5).toStdString())));
    } else if (done.startsWith("box:")) {
        const QStringList parts = done.mid(4).split('~');
        QVERIFY(Text(m.Find<QWidget>(parts[0].toLatin1())).contains(parts[1]));
    } else {
        // A value such as ZUB6CONF.INI:SETUP:TCPPORT=5123 splits into file, section and key before
        // "=", with the value after it.
        const QStringList where = done.section('=', 0, 0).split(':');
        const std::string stored = m.dir.File(where[0].toStdString());
        QCOMPARE(Ini(stored, where[1].toLatin1(), where[2].toLatin1()), done.section('=', 1));
    }
}

void WindowTest::unreadableFilesChangeNothingShown_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("page");        // the View action that shows the control's page
    QTest::addColumn<QString>("unreadable");  // the file replaced by a folder
    QTest::addColumn<QString>("done");        // FILE:SECTION:KEY=VALUE stored, or "box:NAME~TEXT" shown
    // Switching the mode reads the ephemeral identity, so that file is the one made unreadable.
    QTest::newRow(component::DeterministicCheckBox) << component::DeterministicCheckBox << "ViewZUBTab"
                                                    << "ZUB6EPH.INI"
                                                    << "ZUB6CONF.INI:KAS:MODE=Ephemeral";
    QTest::newRow(component::GenerateDetECDSAKeyPair) << component::GenerateDetECDSAKeyPair << "ViewKeysTab"
                                                      << "ZUB6DET.INI"
                                                      << "box:HSM_ECDSA_PUBKEY~--STS:PK.ECDSA.1 BEGINS--";
    QTest::newRow(component::GenerateDetECDHKeyPair) << component::GenerateDetECDHKeyPair << "ViewKeysTab"
                                                     << "ZUB6DET.INI"
                                                     << "box:HSM_ECDH_PUBKEY~\n#";
    QTest::newRow(component::DeleteVKS) << component::DeleteVKS << "ViewKeysTab"
                                        << "ZUB6.INI"
                                        << "ZUB6CONF.INI:KEKSLOT:KEKSLOTSTATE=NONE";
}

// The operator acts on a control whose file cannot be read (a folder in its place): a message box names
// the file, the window shows exactly what it showed before, no file changes and the module goes on; once
// the file reads, the same action does what it is for.
void WindowTest::unreadableFilesChangeNothingShown() {
    QFETCH(QString, control);
    QFETCH(QString, page);
    QFETCH(QString, unreadable);
    QFETCH(QString, done);
    WindowModule m(PrepareTcp);
    m.Show();
    m.CloseMessages();
    m.Find<QAction>(page.toLatin1())->trigger();
    SaveDialogSeen seen;
    const std::string file = m.dir.File(unreadable.toStdString());
    const QStringList shownBefore = Shown(m);
    const QStringList filesBefore = FileBytes(m);
    {
        // The folder exists only inside this block. After the block the file must read again,
        // which the second Act relies on.
        const test::UnreadableFile folder(file);
        Act(m, control, seen);
        const QStringList messages = m.OpenMessages();
        QVERIFY(!messages.isEmpty());
        for (const QString& message : messages)
            QVERIFY2(message.contains(QString::fromStdString(file)), qPrintable(message));
        m.CloseMessages();
        QCOMPARE(Shown(m), shownBefore);
    }
    // Compared after the block, so the restored file is part of the comparison.
    QCOMPARE(FileBytes(m), filesBefore);

    Act(m, control, seen);
    QCOMPARE(m.OpenMessages(), QStringList{});
    if (done.startsWith("box:")) {
        const QStringList parts = done.mid(4).split('~');
        QVERIFY(Text(m.Find<QWidget>(parts[0].toLatin1())).contains(parts[1]));
    } else {
        const QStringList where = done.section('=', 0, 0).split(':');
        const std::string stored = m.dir.File(where[0].toStdString());
        QCOMPARE(Ini(stored, where[1].toLatin1(), where[2].toLatin1()), done.section('=', 1));
    }
}

void WindowTest::gridCellsReadInFull_data() {
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("page");
    QTest::newRow("key view") << component::KeyGrid << "ViewZUBTab";
    QTest::newRow("event log") << component::LogGrid << "ViewDebugTab";
}

// A cell cut short by its column is read in full: on hover, by widening the column, and by copying it.
void WindowTest::gridCellsReadInFull() {
    QFETCH(QString, grid);
    QFETCH(QString, page);
    WindowModule m(PrepareTcp);
    m.Show();
    // A message of 132 characters, 52 plus 80 x's, gives the log a cell far wider than its column.
    AppendEvent(m.ctx, EventType::Command,
                "a message far longer than the column that shows it, " + std::string(80, 'x'));
    m.Find<QAction>(page.toLatin1().constData())->trigger();
    auto* table = m.Find<QTableWidget>(grid.toLatin1().constData());

    // The cell whose text is cut short the most.
    QTableWidgetItem* cut = nullptr;
    // Scans every cell for text width minus column width. Missing items count as 0, and only a
    // larger positive overflow replaces the pick, so cut stays null if every cell fits.
    int overflow = 0;
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
            QTableWidgetItem* item = table->item(r, c);
            const int over = item ? table->fontMetrics().horizontalAdvance(item->text()) - table->columnWidth(c) : 0;
            if (over > overflow) std::tie(cut, overflow) = std::tuple(item, over);
        }
    }
    QVERIFY2(cut, "no cell is cut short");
    const QString full = cut->text();
    // The model's tool-tip role for the cell must hold the full text, which is what hovering
    // shows.
    QCOMPARE(table->model()->data(table->model()->index(cut->row(), cut->column()), Qt::ToolTipRole).toString(), full);

    // Copied with Ctrl+C and with the context menu's Copy.
    table->setCurrentCell(cut->row(), cut->column());
    // Cleared first, so stale clipboard text cannot pass the comparison.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), full);
    QGuiApplication::clipboard()->clear();
    // With ActionsContextMenu the right-click menu is the widget's own action list, so triggering
    // its Copy action is what choosing the menu item does.
    QCOMPARE(table->contextMenuPolicy(), Qt::ActionsContextMenu);
    const auto actions = table->actions();
    const auto copy = std::find_if(actions.begin(), actions.end(), [](QAction* a) { return a->text() == "Copy"; });
    QVERIFY(copy != actions.end());
    (*copy)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), full);

    // The operator drags the column's right edge until the text fits.
    QHeaderView* header = table->horizontalHeader();
    QVERIFY(header->isVisible());
    const int column = cut->column();
    // The last pixel of the section in viewport coordinates, where the header takes a resize drag.
    const int edge = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
    const QPoint from(edge, header->height() / 2);
    // Drags 20 pixels past the measured overflow, so the widened column fits the full text with
    // room to spare.
    const QPoint to(edge + overflow + 20, header->height() / 2);
    // The events are built by hand so the move can carry the held left button, which a resize drag
    // needs.
    QMouseEvent press(QEvent::MouseButtonPress, from, header->viewport()->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, to, header->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, to, header->viewport()->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &press);
    QApplication::sendEvent(header->viewport(), &move);
    QApplication::sendEvent(header->viewport(), &release);
    // A column narrower than the text's width would mean the drag did not resize.
    QVERIFY2(table->columnWidth(column) >= table->fontMetrics().horizontalAdvance(full),
             qPrintable(QString("column %1 is %2 wide").arg(column).arg(table->columnWidth(column))));
}

// With TCP active the serial-port list offers the machine's ports; a pick stores the port (with 9600 baud)
// and the link stays on TCP.
void WindowTest::serialListUsableWhileTcpIsActive() {
    WindowModule m(PrepareTcp);
    // The inventory is set before Show, so the list offers exactly these two ports.
    m.driver.SetSerialInventory([] { return std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS2"}; });
    m.Show();
    m.CloseMessages();
    m.Find<QAction>("ViewZUBTab")->trigger();
    // The stored protocol is TCP, so item 1 is checked and the listener is up before the pick.
    QVERIFY(Item(m, component::CommsProtocol, 1)->isChecked());
    QVERIFY(m.driver.TcpIsListening());
    const std::uint16_t listening = m.ListeningPort();

    auto* ports = m.Find<QComboBox>(component::ComboBox1);
    QVERIFY(ports->isEnabled());
    QCOMPARE(ports->count(), 2);
    // Entry 1 reads "3" for /dev/ttyS2, so the list shows a number taken from the device name, not
    // the path.
    QCOMPARE(ports->itemText(1), "3");
    ports->showPopup();
    QAbstractItemView* list = ports->view();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    QCOMPARE(m.Config("COMPORT", "COMPORT"), "3");
    QCOMPARE(m.Config("COMPORT", "BAUD"), "9600");
    QCOMPARE(m.Config("SETUP", "SMTYPE"), "TSM500");
    QVERIFY(Item(m, component::CommsProtocol, 1)->isChecked());
    QVERIFY(m.driver.TcpIsListening());
    QCOMPARE(m.ListeningPort(), listening);
    // Picking a port only stores it; the serial line stays closed while TCP stays active.
    QVERIFY(!m.driver.SerialIsOpen());
    QVERIFY2(m.OpenMessages().isEmpty(), qPrintable(m.OpenMessages().join('|')));
}

}  // namespace zub6::gui

int main(int argc, char** argv) {
    // Uses the offscreen platform when none is set, so the tests run without a display. An
    // explicit QT_QPA_PLATFORM still applies.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zub6::gui::WindowTest test;
    // qExec runs every private slot with its data rows, and the return value is non-zero if any
    // test failed.
    return QTest::qExec(&test, argc, argv);
}

#include "WindowTest.moc"
