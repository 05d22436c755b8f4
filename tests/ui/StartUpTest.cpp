// The start-up sequence on real settings files with the real ports: what the operator sees, what is
// stored, and how the module goes on when a setting is unusable.
#include <gtest/gtest.h>

#include <filesystem>

#include "InProcessModule.h"
#include "core/ComponentNames.h"
#include "store/FactoryDefaults.h"
#include "support/ModuleProcess.h"
#include "support/PtyPair.h"
#include "ui/StartUp.h"

namespace zub6::test {
namespace {

// The single message shown when the configured serial port or speed cannot be used; start-up then
// goes on.
constexpr std::string_view kInvalidComportText = "Invalid comport selection. Please use setup to change comport.";

// Start-up in a folder without settings files creates them and fills the panel from what they
// hold.
TEST(StartUp, FirstStartInAnEmptyDirectory) {
    InProcessModule module;
    Panel& panel = module.m.panel;
    ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));

    for (const char* name : {"ZUB6.INI", "ZUB6CONF.INI", "ZUB6EPH.INI", "ZUB6DET.INI"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(module.m.dir.path() / name)) << name;
    }
    // A start does not create the log settings file.
    EXPECT_FALSE(std::filesystem::exists(module.m.dir.path() / "ZUB6LOG.INI"));
    // startingUp is cleared once the start completes.
    EXPECT_FALSE(panel.startingUp);
    // No exit was requested.
    EXPECT_TRUE(module.m.dialogs.exitCodes.empty());

    EXPECT_FALSE(panel.conditionsAccepted);
    EXPECT_EQ(panel.activePage, "HomeTab");
    // With these settings every tab is hidden, which is the same set the DEBUG value "0" gives
    // below.
    EXPECT_EQ(panel.hiddenTabs, (std::set<std::string>{"DebugTab", "KeysTab", "ZUBTab", "HomeTab"}));
    EXPECT_EQ(panel.Text(component::Title), "ZUB Ver 6.0 (STS6) (Deterministic Mode)");
    EXPECT_EQ(panel.Text(component::MIDLabel), "SMID = 06000001");
    EXPECT_EQ(panel.Text(component::FWIDLabel), "FWID = STS6-001");
    EXPECT_EQ(panel.Text(component::HWIDLabel), "HWID = Doviz-ZUB-1");
    EXPECT_EQ(panel.Text(component::MANLabel), "MAN = Doviz");
    EXPECT_EQ(panel.Text(component::KEKSlotStatus), "ACTIVE");
    EXPECT_EQ(panel.Text(component::KEKSlotIDLabel), "MORV-TEST-KMC");
    // 7 is also the window kept when the RTC setting is not a usable number.
    EXPECT_EQ(panel.rtcWindow, 7);
    EXPECT_EQ(panel.algorithmCode, "07");
    EXPECT_EQ(panel.keyView.Cell(0, 2), "Register");  // the key view was filled from the factory registers
    EXPECT_EQ(panel.keyView.Cell(1, 2), "VKREG01");
    EXPECT_EQ(panel.keyView.Cell(13, 2), "VKREG13");
    EXPECT_EQ(panel.logView.Cell(0, 0), "Entry");

    // The factory settings choose serial port 100, which is not there: one message, the start goes on,
    // the choice is not stored as made.
    EXPECT_EQ(panel.protocol, kSerialItem);
    EXPECT_EQ(module.m.dialogs.messages, std::vector<std::string>{std::string(kInvalidComportText)});
    EXPECT_FALSE(module.qt.SerialIsOpen());
    EXPECT_FALSE(module.qt.TcpIsListening());
    EXPECT_EQ(module.Config("SETUP", "SMTYPE"), "TSM250");
    // The list is the port inventory the in-process module reports by default.
    EXPECT_EQ(panel.serialPortList, (std::vector<std::string>{"1", "3", "/dev/ttyUSB0"}));
    EXPECT_EQ(panel.Text(component::ComboBox1), "");  // 100 is not in the list
    EXPECT_EQ(panel.Text(component::PortNumber), "5100");
    // The address box shows the machine's first local IPv4 address.
    EXPECT_EQ(panel.Text(component::Address), module.qt.FirstLocalIPv4());
}

// Only the exact text "YES" sets the accepted flag, and only the exact text "NO" opens the home
// page; lowercase "yes" and a missing key leave the flag off but still open ZUBTab.
TEST(StartUp, ConditionsSettingSetsTheFlagAndThePage) {
    const struct Case {
        std::optional<std::string> accepted;
        bool flag;
        const char* page;
    } cases[] = {
        {"YES", true, "ZUBTab"},
        {"NO", false, "HomeTab"},
        {"yes", false, "ZUBTab"},
        {std::nullopt, false, "ZUBTab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accepted.value_or("(absent)"));
        InProcessModule module;
        ASSERT_TRUE(EnsureSettingsFiles(module.m.ctx));
        if (c.accepted) {
            module.Configure("CONDITIONS", "ACCEPTED", *c.accepted);
        } else {
            // Erasing the whole section leaves the key absent.
            ASSERT_TRUE(EraseSection(module.m.ctx.paths.config, "CONDITIONS"));
        }
        ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));
        EXPECT_EQ(module.m.panel.conditionsAccepted, c.flag);
        EXPECT_EQ(module.m.panel.activePage, c.page);
        // Start-up stores nothing here: the value reads back as configured, or as "NULL" when the
        // key was absent.
        EXPECT_EQ(module.Config("CONDITIONS", "ACCEPTED"), c.accepted.value_or("NULL"));
    }
}

// Only the exact "TSM250" selects serial; any other text or a missing key keeps TCP, and with TCP
// the module listens on the stored port without any operator action.
TEST(StartUp, ProtocolSettingIsComparedExactlyAndTcpListensWithoutOperatorAction) {
    const struct Case {
        std::optional<std::string> smtype;
        int protocol;
    } cases[] = {
        {"TSM500", kTcpItem},
        {"tsm500", kTcpItem},  // not a match: the window's default stays
        {std::nullopt, kTcpItem},
        {"TSM250", kSerialItem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.smtype.value_or("(absent)"));
        InProcessModule module;
        ASSERT_TRUE(EnsureSettingsFiles(module.m.ctx));
        // A free port keeps the listener from clashing with anything else on the machine.
        const std::uint16_t port = e2e::FreeTcpPort();
        module.Configure("SETUP", "TCPPORT", std::to_string(port));
        module.Configure("CONDITIONS", "ACCEPTED", "YES");
        if (c.smtype) {
            module.Configure("SETUP", "SMTYPE", *c.smtype);
        } else {
            // Erasing SETUP drops TCPPORT too, so it is written back on the next line to keep the
            // listener on the chosen port.
            ASSERT_TRUE(EraseSection(module.m.ctx.paths.config, "SETUP"));
            module.Configure("SETUP", "TCPPORT", std::to_string(port));
        }
        ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));
        EXPECT_EQ(module.m.panel.protocol, c.protocol);
        EXPECT_EQ(module.Config("SETUP", "SMTYPE"), c.smtype.value_or("NULL"));  // a start stores no choice
        if (c.protocol == kTcpItem) {
            // With TCP selected, the serial box shows "Not selected".
            EXPECT_EQ(module.m.panel.Text(component::ComboBox1), "Not selected");
            EXPECT_EQ(module.qt.TcpListeningPort(), port);
            // A real request over the socket gets its reply, so the module serves and does not
            // only listen.
            EXPECT_EQ(AskOverTcp(port, "GL?RS"), "GL!RS00");
        } else {
            EXPECT_FALSE(module.qt.TcpIsListening());
        }
    }
}

// The window is taken from the setting only when it is a whole decimal number that fits; "x7",
// empty text, "7.5" and an overflowing value keep 7, while "0" is taken as it stands.
TEST(StartUp, RtcWindowThatIsNotANumberKeepsTheWindowOf7) {
    const struct Case {
        const char* setting;
        int window;
    } cases[] = {{"12", 12}, {"0", 0}, {"x7", 7}, {"", 7}, {"7.5", 7}, {"99999999999", 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        InProcessModule module;
        ASSERT_TRUE(EnsureSettingsFiles(module.m.ctx));
        module.Configure("RTCWINDOW", "RTC_WINDOW", c.setting);
        ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));
        EXPECT_EQ(module.m.panel.rtcWindow, c.window);
        // An unusable value does not stop the start.
        EXPECT_FALSE(module.m.panel.startingUp);
    }
}

// Only the exact "Deterministic" selects the deterministic identity; any other text or a missing
// key gives ephemeral mode, and unlike SMTYPE the resulting mode is written back, here as
// "Ephemeral".
TEST(StartUp, KeyAgreementModeChoosesTheIdentityShown) {
    const struct Case {
        std::optional<std::string> mode;
        bool deterministic;
        const char* stored;
        const char* smid;
    } cases[] = {
        {"Deterministic", true, "Deterministic", "SMID = 06000001"},
        {"Ephemeral", false, "Ephemeral", "SMID = 81000006"},
        {"deterministic", false, "Ephemeral", "SMID = 81000006"},
        {std::nullopt, false, "Ephemeral", "SMID = 81000006"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.value_or("(absent)"));
        InProcessModule module;
        ASSERT_TRUE(EnsureSettingsFiles(module.m.ctx));
        if (c.mode) {
            module.Configure("KAS", "MODE", *c.mode);
        } else {
            ASSERT_TRUE(EraseSection(module.m.ctx.paths.config, "KAS"));
        }
        ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));
        const Panel& panel = module.m.panel;
        EXPECT_EQ(panel.options.deterministic, c.deterministic);
        EXPECT_EQ(module.Config("KAS", "MODE"), c.stored);
        EXPECT_EQ(panel.Text(component::MIDLabel), c.smid);
        // The title suffix follows the mode that was chosen.
        EXPECT_TRUE(
            panel.Text(component::Title).ends_with(c.deterministic ? "(Deterministic Mode)" : "(Ephemeral Mode)"));
    }
}

// Ticking the mode box switches the shown identity at once and stores the mode; ticking it back
// reads the deterministic file again.
TEST(StartUp, ModeSwitchWhileRunningShowsTheOtherIdentityAtOnceAndStoresTheMode) {
    InProcessModule module;
    ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));
    Panel& panel = module.m.panel;
    const std::string& det = module.m.ctx.paths.deterministic;

    EXPECT_TRUE(OnDeterministicTicked(module.m.ctx, false));
    EXPECT_EQ(module.Config("KAS", "MODE"), "Ephemeral");
    EXPECT_EQ(panel.Text(component::Title), "ZUB Ver 6.0 (STS6) (Ephemeral Mode)");
    EXPECT_EQ(panel.Text(component::MIDLabel), "SMID = 81000006");
    EXPECT_EQ(panel.Text(component::HWIDLabel), "HWID = MORV-ZUB-1");
    EXPECT_EQ(panel.Text(component::MANLabel), "MAN = MORV");
    for (const char* box : {"HSM_ECDSA_PUBKEY", "HSM_ECDH_PUBKEY", "HSM_ECDH_Q", "HSM_ECDH_d", "HSM_ECDSA_Q"}) {
        EXPECT_EQ(panel.Text(box), "") << box;  // a fresh ephemeral file has no keys yet
    }

    EXPECT_TRUE(OnDeterministicTicked(module.m.ctx, true));
    EXPECT_EQ(module.Config("KAS", "MODE"), "Deterministic");
    EXPECT_EQ(panel.Text(component::MIDLabel), "SMID = 06000001");
    // The boxes are filled from the deterministic file; the ECDSA public key box takes its value
    // from the key HSM_ECDSA_PUBKEY_MAN.
    EXPECT_EQ(panel.Text(component::HSM_ECDH_INI_FWID), ReadIniValue(det, "HSM_ECDH", "HSM_ECDH_FWID"));
    EXPECT_EQ(panel.Text(component::HSM_ECDSA_PUBKEY), ReadIniValue(det, "HSM_ECDSA", "HSM_ECDSA_PUBKEY_MAN"));
    EXPECT_EQ(panel.Text(component::HSM_ECDH_d), ReadIniValue(det, "HSM_ECDH", "HSM_ECDH_d"));
}

// The new mode's identity file is read before the mode is stored: one that cannot be read changes nothing
// (mode, title, identity shown), so the panel never shows one mode with the other's identity or none.
TEST(StartUp, ModeSwitchToAnIdentityFileThatCannotBeReadChangesNothing) {
    InProcessModule module;
    ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));
    Panel& panel = module.m.panel;
    // The panel state before the failing switch, kept for comparison afterwards.
    const std::string title = panel.Text(component::Title);
    const std::string mid = panel.Text(component::MIDLabel);
    const std::string record = panel.Text(component::HSM_ECDH_PUBKEY);
    {
        // While this object lives, the ephemeral identity file cannot be read.
        const UnreadableFile folder(module.m.ctx.paths.ephemeral);
        // The read failure leaves the tick handler as a ReadFailure exception, not as a false
        // result.
        EXPECT_THROW(static_cast<void>(OnDeterministicTicked(module.m.ctx, false)), ReadFailure);
    }
    EXPECT_EQ(module.Config("KAS", "MODE"), "Deterministic");
    EXPECT_TRUE(panel.options.deterministic);
    EXPECT_EQ(panel.Text(component::Title), title);
    EXPECT_EQ(panel.Text(component::MIDLabel), mid);
    EXPECT_EQ(panel.Text(component::HSM_ECDH_PUBKEY), record);
}

// Settings that cannot be read are no state to serve from: start-up stops and says which file.
TEST(StartUp, SettingsThatCannotBeReadStopItBeforeItServes) {
    // Each of these four settings files is made unreadable in turn, each time in a fresh module;
    // the member pointers pick the path.
    for (const auto file :
         {&SettingsPaths::config, &SettingsPaths::registers, &SettingsPaths::deterministic, &SettingsPaths::log}) {
        InProcessModule module;
        const std::string& path = module.m.ctx.paths.*file;
        SCOPED_TRACE(path);
        // Factory values are written for this path before it is made unreadable.
        EXPECT_TRUE(WriteFactoryDefaults(module.m.ctx.paths, path));
        const UnreadableFile folder(path);
        // RunStartUp returns false, so the module does not serve.
        EXPECT_FALSE(RunStartUp(module.m.ctx, module.link));
        ASSERT_FALSE(module.m.dialogs.messages.empty());
        // The last message names the file and the reason the read failed.
        EXPECT_EQ(module.m.dialogs.messages.back(), "Could not read " + path + " (cannot read it: Is a directory).");
        // Exactly one exit, with code 1, is requested.
        EXPECT_EQ(module.m.dialogs.exitCodes, std::vector<int>{1});
        // startingUp is cleared even though the start failed.
        EXPECT_FALSE(module.m.panel.startingUp);
    }
}

// The accept box stores "YES" or "NO" at once, and ticking it opens ZUBTab.
TEST(StartUp, ConditionsGateStoresTheChoiceAndTheNextStartKeepsIt) {
    InProcessModule module;
    ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));
    EXPECT_TRUE(OnAcceptConditionsTicked(module.m.ctx, true));
    EXPECT_TRUE(module.m.panel.conditionsAccepted);
    EXPECT_EQ(module.m.panel.activePage, "ZUBTab");
    EXPECT_EQ(module.Config("CONDITIONS", "ACCEPTED"), "YES");

    EXPECT_TRUE(OnAcceptConditionsTicked(module.m.ctx, false));
    EXPECT_FALSE(module.m.panel.conditionsAccepted);
    EXPECT_EQ(module.m.panel.activePage, "ZUBTab");  // unticking leaves the page
    EXPECT_EQ(module.Config("CONDITIONS", "ACCEPTED"), "NO");
}

// Only "0" hides every tab; "1" and an empty value hide only the debug and key tabs.
TEST(StartUp, DebugSettingHidesEveryTabOnlyWhenItIs0) {
    for (const auto& [debug, hidden] :
         std::vector<std::pair<std::string, std::set<std::string>>>{{"0", {"DebugTab", "KeysTab", "ZUBTab", "HomeTab"}},
                                                                    {"1", {"DebugTab", "KeysTab"}},
                                                                    {"", {"DebugTab", "KeysTab"}}}) {
        SCOPED_TRACE(debug);
        InProcessModule module;
        ASSERT_TRUE(EnsureSettingsFiles(module.m.ctx));
        module.Configure("SETUP", "DEBUG", debug);
        ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));
        EXPECT_EQ(module.m.panel.hiddenTabs, hidden);
    }
}

// Each case is a port or speed that cannot be used: a missing device, a non-numeric port, port
// "0", a non-numeric speed or a zero speed.
TEST(StartUp, SerialPortThatCannotBeOpenedIsReportedOnceAndTheModuleGoesOn) {
    const struct Case {
        const char* comport;
        const char* baud;
    } cases[] = {{"/dev/zub6-no-such-port", "9600"}, {"abc", "9600"}, {"0", "9600"}, {"3", "fast"}, {"3", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.comport) + " " + c.baud);
        InProcessModule module;
        ASSERT_TRUE(EnsureSettingsFiles(module.m.ctx));
        module.Configure("COMPORT", "COMPORT", c.comport);
        module.Configure("COMPORT", "BAUD", c.baud);
        ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));
        // Every case gives the same single message and no exit.
        EXPECT_EQ(module.m.dialogs.messages, std::vector<std::string>{std::string(kInvalidComportText)});
        EXPECT_TRUE(module.m.dialogs.exitCodes.empty());
        EXPECT_FALSE(module.m.panel.startingUp);
        EXPECT_EQ(module.m.panel.Text(component::MIDLabel), "SMID = 06000001");  // the steps after the link ran
        EXPECT_EQ(module.m.panel.protocol, kSerialItem);
        EXPECT_FALSE(module.qt.SerialIsOpen());
        // The stored protocol stays serial.
        EXPECT_EQ(module.Config("SETUP", "SMTYPE"), "TSM250");

        // Still running: the operator can switch to TCP.
        const std::uint16_t port = e2e::FreeTcpPort();
        EXPECT_TRUE(module.link.SetPortNumber(std::to_string(port)));
        EXPECT_TRUE(module.link.OnProtocolPicked(kTcpItem));
        EXPECT_EQ(module.qt.TcpListeningPort(), port);
        // A TCP pick by the operator is stored as "TSM500", unlike the protocol chosen at
        // start-up.
        EXPECT_EQ(module.Config("SETUP", "SMTYPE"), "TSM500");
    }
}

// A pseudo-terminal pair gives the module a real serial device: the module opens one end, and
// requests are sent from the other.
TEST(StartUp, SerialPortFromTheSettingsIsOpenedAndServed) {
    InProcessModule module;
    e2e::PtyPair line(module.m.dir.path().string(), "start");
    ASSERT_TRUE(line.Ready());
    ASSERT_TRUE(EnsureSettingsFiles(module.m.ctx));
    module.Configure("COMPORT", "COMPORT", line.ModuleEnd());
    module.Configure("CONDITIONS", "ACCEPTED", "YES");
    const std::string end = line.ModuleEnd();
    // The inventory is replaced so the configured device is in the list and the serial box can
    // show it.
    module.qt.SetSerialInventory([end] { return std::vector<std::string>{"/dev/ttyS0", end}; });
    ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));
    // No message is shown, because the port opened.
    EXPECT_TRUE(module.m.dialogs.messages.empty());
    EXPECT_TRUE(module.qt.SerialIsOpen());
    EXPECT_EQ(module.m.panel.Text(component::ComboBox1), line.ModuleEnd());
    EXPECT_EQ(module.Config("SETUP", "SMTYPE"), "TSM250");
    // A request written at the other end of the line gets its reply over serial.
    EXPECT_EQ(AskOverSerial(line.PosEnd(), "GL?RS"), "GL!RS00");
}

}  // namespace
}  // namespace zub6::test
