// The operator's link controls and the socket error reaction, on the real ports.
#include <gtest/gtest.h>

#include "InProcessModule.h"
#include "core/ComponentNames.h"
#include "store/FactoryDefaults.h"
#include "support/ModuleProcess.h"
#include "support/PtyPair.h"
#include "ui/StartUp.h"

#include <QTcpServer>

#include <algorithm>
#include <cctype>

namespace zub6::test {
namespace {

// A number names /dev/ttyS with one less (1 gives ttyS0, 100 gives ttyS99); a path stands as
// given; 0, negatives, "COM3", empty text and mixed text name no device.
TEST(SerialPortNames, NumbersNameTtySDevicesAndPathsStandAsTheyAre) {
    const struct Case {
        const char* setting;
        std::optional<std::string> device;
    } cases[] = {
        {"1", "/dev/ttyS0"},      {"100", "/dev/ttyS99"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/tmp/x/a", "/tmp/x/a"}, {"0", std::nullopt},    {"-2", std::nullopt},
        {"COM3", std::nullopt},   {"", std::nullopt},     {"3a", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SerialDeviceForSetting(c.setting), c.device) << c.setting;

    // The reverse mapping lists /dev/ttyS<n> as n+1 (ttyS31 gives "32"); a bare ttyS, a non-digit
    // or signed suffix, and ttyS2147483647, whose number plus one exceeds the int range, stay as
    // paths.
    const std::pair<const char*, const char*> entries[] = {{"/dev/ttyS0", "1"},
                                                           {"/dev/ttyS31", "32"},
                                                           {"/dev/ttyUSB0", "/dev/ttyUSB0"},
                                                           {"/dev/ttyS", "/dev/ttyS"},
                                                           {"/dev/ttySx", "/dev/ttySx"},
                                                           {"/dev/ttyS+1", "/dev/ttyS+1"},
                                                           {"/dev/ttyS2147483647", "/dev/ttyS2147483647"}};
    for (const auto& [device, entry] : entries) EXPECT_EQ(SerialListEntry(device), entry) << device;
}

// Started on TCP with the conditions accepted.
struct RunningOnTcp : InProcessModule {
    // systemPicks: TCPPORT=0 is stored, and port is the one the system picked.
    explicit RunningOnTcp(bool systemPicks = false) {
        // The member port is already set by its initializer before this body runs, so it can be
        // stored as TCPPORT here.
        EXPECT_TRUE(EnsureSettingsFiles(m.ctx));
        Configure("SETUP", "SMTYPE", "TSM500");
        Configure("SETUP", "TCPPORT", systemPicks ? "0" : std::to_string(port));
        Configure("CONDITIONS", "ACCEPTED", "YES");
        EXPECT_TRUE(RunStartUp(m.ctx, link));
        // With TCPPORT=0 the system picks the port, so it is read back from the listener.
        if (systemPicks) port = qt.TcpListeningPort();
        EXPECT_NE(port, 0);
        EXPECT_EQ(qt.TcpListeningPort(), port);
    }
    std::uint16_t port = e2e::FreeTcpPort();
};

TEST(LinkControls, ATypedTcpPortIsStoredAtOnceAndUsedFromTheNextSwitchToTcp) {
    RunningOnTcp module;
    const std::uint16_t next = e2e::FreeTcpPort();
    // The typed port is stored at once, but the running listener stays on the old port until TCP
    // is picked again.
    EXPECT_TRUE(module.link.SetPortNumber(std::to_string(next)));
    EXPECT_EQ(module.Config("SETUP", "TCPPORT"), std::to_string(next));
    EXPECT_EQ(module.qt.TcpListeningPort(), module.port);
    EXPECT_EQ(AskOverTcp(module.port, "GL?RS"), "GL!RS00");

    EXPECT_TRUE(module.link.OnProtocolPicked(Transport::Tcp));
    EXPECT_EQ(module.qt.TcpListeningPort(), next);
    EXPECT_EQ(AskOverTcp(next, "GL?RS"), "GL!RS00");
}

TEST(LinkControls, SwitchingToSerialAndBackToTcp) {
    RunningOnTcp module;
    e2e::PtyPair line(module.m.dir.path().string(), "switch");
    ASSERT_TRUE(line.Ready());
    Panel& panel = module.m.panel;

    // The serial setting points at the pseudo-terminal's module end, so switching to serial opens
    // a real line.
    module.Configure("COMPORT", "COMPORT", line.ModuleEnd());
    EXPECT_TRUE(module.link.OnProtocolPicked(Transport::Serial));
    EXPECT_TRUE(module.m.dialogs.messages.empty());
    EXPECT_FALSE(module.qt.TcpIsListening());
    EXPECT_EQ(panel.Text(component::ComboBox1), line.ModuleEnd());
    // Switching to serial also stores SMTYPE as TSM250, and switching back to TCP restores TSM500.
    EXPECT_EQ(module.Config("SETUP", "SMTYPE"), "TSM250");
    EXPECT_EQ(AskOverSerial(line.PosEnd(), "GL?RS"), "GL!RS00");

    EXPECT_TRUE(module.link.OnProtocolPicked(Transport::Tcp));
    EXPECT_FALSE(module.qt.SerialIsOpen());
    // Back on TCP, the port box reads "Not selected" and the address box shows the first local
    // IPv4 address.
    EXPECT_EQ(panel.Text(component::ComboBox1), "Not selected");
    EXPECT_EQ(panel.Text(component::Address), module.qt.FirstLocalIPv4());
    EXPECT_EQ(module.Config("SETUP", "SMTYPE"), "TSM500");
    EXPECT_EQ(AskOverTcp(module.port, "GL?RS"), "GL!RS00");
}

TEST(LinkControls, AFailedSwitchToSerialIsReportedAndStoresNothing) {
    RunningOnTcp module;
    module.Configure("COMPORT", "COMPORT", "/dev/zub6-no-such-port");
    // The call still returns true when the device cannot be opened; the failure is reported by a
    // dialog, and neither TCP nor serial is left open.
    EXPECT_TRUE(module.link.OnProtocolPicked(Transport::Serial));
    EXPECT_EQ(module.m.dialogs.messages,
              std::vector<std::string>{"Invalid comport selection. Please use setup to change comport."});
    EXPECT_EQ(module.Config("SETUP", "SMTYPE"), "TSM500");
    EXPECT_FALSE(module.qt.TcpIsListening());
    EXPECT_FALSE(module.qt.SerialIsOpen());
}

TEST(LinkControls, PickingAPortMovesAnOpenPortAtOnceAndStoresIt) {
    InProcessModule module;
    e2e::PtyPair first(module.m.dir.path().string(), "first");
    e2e::PtyPair second(module.m.dir.path().string(), "second");
    ASSERT_TRUE(first.Ready() && second.Ready());
    ASSERT_TRUE(EnsureSettingsFiles(module.m.ctx));
    module.Configure("COMPORT", "COMPORT", first.ModuleEnd());
    module.Configure("COMPORT", "BAUD", "19200");
    module.Configure("CONDITIONS", "ACCEPTED", "YES");
    ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));
    ASSERT_TRUE(module.qt.SerialIsOpen());

    EXPECT_TRUE(module.link.OnSerialPortPicked(second.ModuleEnd()));
    EXPECT_EQ(module.m.panel.Text(component::ComboBox1), second.ModuleEnd());
    EXPECT_EQ(module.Config("COMPORT", "COMPORT"), second.ModuleEnd());
    // Picking a port also rewrites the stored baud rate from 19200 to 9600.
    EXPECT_EQ(module.Config("COMPORT", "BAUD"), "9600");
    // The existing key takes the value: the file keeps one port key.
    std::string config = ReadFile(module.m.ctx.paths.config);
    // Upper-casing the copy makes the search find the key whatever its case; find and rfind
    // meeting at one place means the file holds a single COMPORT line.
    std::transform(config.begin(), config.end(), config.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(config.find("\nCOMPORT="), config.rfind("\nCOMPORT="));
    EXPECT_EQ(AskOverSerial(second.PosEnd(), "GL?RS"), "GL!RS00");
    EXPECT_TRUE(module.m.dialogs.messages.empty());
}

TEST(LinkControls, ASerialDeviceThatGoesAwayIsClosedAndReported) {
    InProcessModule module;
    auto line = std::make_unique<e2e::PtyPair>(module.m.dir.path().string(), "gone");
    ASSERT_TRUE(line->Ready());
    ASSERT_TRUE(EnsureSettingsFiles(module.m.ctx));
    module.Configure("COMPORT", "COMPORT", line->ModuleEnd());
    ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));
    ASSERT_TRUE(module.qt.SerialIsOpen());

    const std::string device = line->ModuleEnd();
    // Destroying the pair closes the line's other end, which the driver only notices while events
    // are served.
    line.reset();  // the other end of the line closes
    EXPECT_TRUE(ServeUntil([&] { return !module.qt.SerialIsOpen(); }));
    EXPECT_EQ(module.m.dialogs.messages, std::vector<std::string>{SerialPortLostMessage(device)});
    // After the loss the panel still shows serial as the transport.
    EXPECT_EQ(module.m.panel.transport, Transport::Serial);
}

TEST(LinkControls, PickingAPortWhileTcpIsActiveOnlyStoresIt) {
    RunningOnTcp module;
    // Picking while TCP is active stores the setting "3" as typed, with baud 9600, and opens
    // nothing.
    EXPECT_TRUE(module.link.OnSerialPortPicked("3"));
    EXPECT_EQ(module.Config("COMPORT", "COMPORT"), "3");
    EXPECT_EQ(module.Config("COMPORT", "BAUD"), "9600");
    EXPECT_FALSE(module.qt.SerialIsOpen());
    EXPECT_EQ(module.qt.TcpListeningPort(), module.port);
}

TEST(LinkControls, AfterASocketErrorTheServerListensAgainOnTheSamePort) {
    for (const bool systemPicks : {false, true}) {  // a port the system picked for TCPPORT=0 is kept too
        SCOPED_TRACE(systemPicks);
        RunningOnTcp module(systemPicks);
        module.link.ListenAgainAfterServerError();
        EXPECT_EQ(module.qt.TcpListeningPort(), module.port);
        EXPECT_EQ(AskOverTcp(module.port, "GL?RS"), "GL!RS00");
        EXPECT_TRUE(module.m.dialogs.messages.empty());
    }
}

TEST(LinkControls, ATcpPortThatCannotBeListenedOnIsReportedAndTheModuleGoesOn) {
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
    // A port held by another server, non-numeric text and 65536 each give one dialog starting with
    // the setting, yet start-up still finishes and TCP stays the chosen transport.
    for (const std::string& port : std::vector<std::string>{std::to_string(occupant.serverPort()), "abc", "65536"}) {
        SCOPED_TRACE(port);
        InProcessModule module;
        ASSERT_TRUE(EnsureSettingsFiles(module.m.ctx));
        module.Configure("SETUP", "SMTYPE", "TSM500");
        module.Configure("SETUP", "TCPPORT", port);
        ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));
        ASSERT_EQ(module.m.dialogs.messages.size(), 1u);
        EXPECT_TRUE(module.m.dialogs.messages[0].starts_with("Invalid TCP port selection (" + port + ": "));
        EXPECT_FALSE(module.qt.TcpIsListening());
        EXPECT_FALSE(module.m.panel.startingUp);
        EXPECT_EQ(module.m.panel.transport, Transport::Tcp);
    }
}

TEST(LinkControls, TheListeningAddressCanBeRestricted) {
    InProcessModule module;
    ASSERT_TRUE(EnsureSettingsFiles(module.m.ctx));
    const std::uint16_t port = e2e::FreeTcpPort();
    module.Configure("SETUP", "SMTYPE", "TSM500");
    module.Configure("SETUP", "TCPPORT", std::to_string(port));
    // An address that cannot be parsed stops the listener, and start-up reports it in one dialog.
    module.link.SetListenAddress("not-an-address");
    ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));
    EXPECT_FALSE(module.qt.TcpIsListening());
    ASSERT_EQ(module.m.dialogs.messages.size(), 1u);

    module.link.SetListenAddress("127.0.0.1");
    // Picking TCP again after setting a valid address listens on the stored port, and Describe
    // names that address and port.
    EXPECT_TRUE(module.link.OnProtocolPicked(Transport::Tcp));
    EXPECT_EQ(module.qt.TcpListeningPort(), port);
    EXPECT_NE(module.link.Describe().find("127.0.0.1 port " + std::to_string(port)), std::string::npos);
}

}  // namespace
}  // namespace zub6::test
