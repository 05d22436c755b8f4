#include "link/LinkController.h"

#include <limits>
#include <utility>

#include "core/ComponentNames.h"
#include "core/Numbers.h"
#include "core/SettingWrite.h"
#include "store/IniFile.h"
#include "store/IniNames.h"

namespace zub6 {
namespace {

constexpr std::string_view kTtySPrefix = "/dev/ttyS";

}  // namespace

std::optional<std::string> SerialDeviceForSetting(std::string_view setting) {
    if (!setting.empty() && setting.front() == '/') return std::string(setting);
    const auto number = ParseInt(setting);
    if (!number || *number < 1) return std::nullopt;
    return std::string(kTtySPrefix) + std::to_string(*number - 1);
}

std::string SerialListEntry(std::string_view device) {
    const std::string_view index = device.starts_with(kTtySPrefix) ? device.substr(kTtySPrefix.size()) : "";
    const bool digitsOnly = !index.empty() && index.find_first_not_of("0123456789") == std::string_view::npos;
    const auto number = digitsOnly ? ParseInt(index) : std::nullopt;
    if (number && *number < std::numeric_limits<int>::max()) return std::to_string(*number + 1);
    return std::string(device);
}

std::string TcpListenFailureMessage(std::string_view port, std::string_view reason) {
    return "Invalid TCP port selection (" + std::string(port) + ": " + std::string(reason) +
           "). Please use setup to change the TCP port.";
}

std::string SerialPortLostMessage(std::string_view entry) {
    return "Serial port " + std::string(entry) +
           " is no longer available and has been closed. Please use setup to change comport.";
}

// Reads COMPORT and BAUD and opens the port. False when a setting cannot be read (the operator is told
// why) or is not usable, or the port does not open; the port's entry is kept either way, so the list can
// show it.
bool LinkController::OpenSerialFromSettings() {
    std::string setting, baudText;
    try {
        const IniSnapshot config(ctx_.paths.config);
        setting = config.Read(ini::section::COMPORT, ini::key::COMPORT);
        baudText = config.Read(ini::section::COMPORT, ini::key::BAUD);
    } catch (const ReadFailure& failure) {
        ctx_.dialogs.ShowMessage(NotReadMessage(failure));
        return false;
    }
    const auto device = SerialDeviceForSetting(setting);
    const auto baud = ParseInt(baudText);
    if (!device || !baud || *baud <= 0) return false;
    serialEntry_ = SerialListEntry(*device);
    serialBaud_ = *baud;
    return OpenSerialPort(*device, *baud);
}

void LinkController::ListenOnPortNumber() {
    const std::string& text = ctx_.panel.Text(component::PortNumber);
    const auto port = ParseInt(text);
    if (!port || *port < 0 || *port > 65535) {
        ctx_.dialogs.ShowMessage(TcpListenFailureMessage(text, "not a port number"));
    } else if (held_) {
        heldListen_ = HeldListen{static_cast<std::uint16_t>(*port), text};
    } else {
        Listen(static_cast<std::uint16_t>(*port), text);
    }
}

void LinkController::Listen(std::uint16_t port, const std::string& shownPort) {
    std::string error;
    if (driver_.ListenTcp(listenAddress_, port, error)) {
        // The port it got: port 0 lets the system choose, and listening again after an error keeps that one.
        listeningPort_ = driver_.TcpListeningPort();
        return;
    }
    ctx_.dialogs.ShowMessage(TcpListenFailureMessage(shownPort, error));
}

bool LinkController::OpenSerialPort(const std::string& device, int baud) {
    if (heldSerialClose_ && device == openSerialDevice_ && baud == openSerialBaud_ && driver_.SerialIsOpen()) {
        heldSerialClose_ = false;  // closed and opened again during the hold: it simply stays open
        return true;
    }
    if (std::exchange(heldSerialClose_, false)) driver_.CloseSerial();
    if (!driver_.OpenSerial(device, baud)) return false;
    openSerialDevice_ = device;
    openSerialBaud_ = baud;
    return true;
}

void LinkController::CloseSerialPort() {
    if (held_ && driver_.SerialIsOpen()) {
        heldSerialClose_ = true;
        return;
    }
    driver_.CloseSerial();
}

bool LinkController::SerialPortOpen() const { return driver_.SerialIsOpen() && !heldSerialClose_; }

void LinkController::CloseTcpPort() {
    heldListen_.reset();
    driver_.CloseTcp();
}

void LinkController::HoldPorts() { held_ = true; }

void LinkController::OpenHeldPorts() {
    if (!std::exchange(held_, false)) return;
    if (std::exchange(heldSerialClose_, false)) driver_.CloseSerial();
    if (const auto listen = std::exchange(heldListen_, std::nullopt)) Listen(listen->port, listen->shown);
}

void LinkController::SetListenAddress(std::string address) {
    listenAddress_ = address == kAnyAddress ? std::string() : std::move(address);
    listenAddressGiven_ = true;
}

void LinkController::SetMaxConnections(int limit) {
    maxConnections_ = limit;
    maxConnectionsGiven_ = true;
    driver_.SetMaxConnections(limit);
}

WriteResult LinkController::StoreListenAddress() {
    return WriteIniValue(ctx_.paths.config, ini::section::SETUP, ini::key::LISTENADDRESS,
                         listenAddress_.empty() ? std::string(kAnyAddress) : listenAddress_);
}

WriteResult LinkController::StoreMaxConnections() {
    return WriteIniValue(ctx_.paths.config, ini::section::SETUP, ini::key::MAXCONNECTIONS,
                         std::to_string(maxConnections_));
}

void LinkController::ReadServerSettings() {
    if (!listenAddressGiven_) {
        const std::string address = ReadIniValue(ctx_.paths.config, ini::section::SETUP, ini::key::LISTENADDRESS);
        listenAddress_ = address == kAnyAddress || address == kIniAbsent ? std::string() : address;
    }
    if (!maxConnectionsGiven_) {
        // Absent or not a number from 1 to the limit: the default.
        const auto limit = ParseDigits(ReadIniValue(ctx_.paths.config, ini::section::SETUP, ini::key::MAXCONNECTIONS));
        maxConnections_ =
            limit && *limit >= 1 && *limit <= kMaxConnectionsLimit ? static_cast<int>(*limit) : kDefaultMaxConnections;
        driver_.SetMaxConnections(maxConnections_);
    }
}

void LinkController::StartSelectProtocol() {
    ReadServerSettings();
    // Settings rewritten here hold what the file already says; a rewrite that fails has been reported.
    ctx_.panel.SetText(component::ComboBox1, std::string(kNotSelected));
    const std::string type = ReadIniValue(ctx_.paths.config, ini::section::SETUP, ini::key::SMTYPE);
    if (type == "TSM250") static_cast<void>(SelectProtocol(Transport::Serial));
    if (type == "TSM500") static_cast<void>(SelectProtocol(Transport::Tcp));
    static_cast<void>(SetPortNumber(ReadIniValue(ctx_.paths.config, ini::section::SETUP, ini::key::TCPPORT)));
}

void LinkController::StartMatchers() {
    const bool serial = ctx_.panel.transport == Transport::Serial;
    driver_.SetTcpMatcherEnabled(!serial);
    driver_.SetSerialMatcherEnabled(serial);
}

void LinkController::StartPorts() {
    Panel& panel = ctx_.panel;
    if (panel.transport == Transport::Serial) {
        CloseSerialPort();
        // A port that the protocol switch of this start already failed to open is reported once.
        if (!OpenSerialFromSettings() && !serialFailureShown_) ctx_.dialogs.ShowMessage(kInvalidComport);
        panel.serialPortList.clear();
        for (const auto& device : driver_.SerialDevices()) panel.serialPortList.push_back(SerialListEntry(device));
        if (panel.serialPortList.empty()) ctx_.dialogs.ShowMessage(kNoCommPorts);
        std::string shown;
        for (std::size_t i = 0; i < panel.serialPortList.size() && i < 101; ++i) {
            if (panel.serialPortList[i] == serialEntry_) {
                shown = serialEntry_;
                break;
            }
        }
        panel.SetText(component::ComboBox1, shown);
    } else {
        // Under TCP the list still offers the machine's ports: a pick stores the port for the serial
        // protocol without switching to it.
        panel.serialPortList.clear();
        for (const auto& device : driver_.SerialDevices()) panel.serialPortList.push_back(SerialListEntry(device));
        panel.Changed(component::ComboBox1);
    }
    serialFailureShown_ = false;
    panel.SetText(component::Address, driver_.FirstLocalIPv4());
    if (panel.transport == Transport::Tcp) {
        CloseTcpPort();
        ListenOnPortNumber();
    }
}

WriteResult LinkController::SelectProtocol(Transport transport) {
    if (transport != ctx_.panel.transport) return OnProtocolPicked(transport);
    return WriteResult::Done();
}

WriteResult LinkController::OnProtocolPicked(Transport transport) {
    const bool serial = transport == Transport::Serial;
    // The protocol's type is staged before the link moves, so a type that cannot be stored leaves the link
    // as it is; it is stored once the switch has succeeded.
    SettingsChange type;
    type.Set(ctx_.paths.config, ini::section::SETUP, ini::key::SMTYPE, serial ? "TSM250" : "TSM500");
    WriteResult staged = type.Stage();
    if (!SettingMayApply(ctx_, staged)) {
        ctx_.panel.Changed(component::Protocol);  // the radio group is drawn as it stays
        return staged;
    }
    ctx_.panel.transport = transport;
    ctx_.panel.Changed(component::Protocol);
    const bool switched = serial ? SwitchToSerial() : SwitchToTcp();
    if (!switched || !staged) return WriteResult::Done();
    auto stored = type.Commit();
    if (!stored) ctx_.dialogs.ShowMessage(NotStoredMessage(stored));
    return stored;
}

bool LinkController::SwitchToSerial() {
    CloseTcpPort();
    CloseSerialPort();
    if (!OpenSerialFromSettings()) {
        ctx_.dialogs.ShowMessage(kInvalidComport);
        serialFailureShown_ = ctx_.panel.startingUp;
        return false;
    }
    ctx_.panel.SetText(component::ComboBox1, serialEntry_);
    driver_.SetSerialMatcherEnabled(true);
    return true;
}

bool LinkController::SwitchToTcp() {
    Panel& panel = ctx_.panel;
    panel.SetText(component::Address, "");
    CloseSerialPort();
    panel.SetText(component::ComboBox1, std::string(kNotSelected));
    CloseTcpPort();
    panel.SetText(component::Address, driver_.FirstLocalIPv4());
    ListenOnPortNumber();
    driver_.SetSerialMatcherEnabled(false);
    driver_.SetTcpMatcherEnabled(true);
    return true;  // the type is stored even when the port cannot be listened on (that has been reported)
}

WriteResult LinkController::OnSerialPortPicked(const std::string& entry) {
    SettingsChange port;
    port.Set(ctx_.paths.config, ini::section::COMPORT, ini::key::Comport, entry);
    port.Set(ctx_.paths.config, ini::section::COMPORT, ini::key::BAUD, "9600");
    WriteResult staged = port.Stage();
    if (!SettingMayApply(ctx_, staged)) {
        ctx_.panel.Changed(component::ComboBox1);  // the list is drawn as it stays
        return staged;
    }
    ctx_.panel.SetText(component::ComboBox1, entry);
    const auto device = SerialDeviceForSetting(entry);
    const bool wasOpen = SerialPortOpen();
    if (device) serialEntry_ = SerialListEntry(*device);
    if (wasOpen) {
        // The open port moves at once and keeps its baud rate; 9600 applies from the next set-up.
        CloseSerialPort();
        if (!device || !OpenSerialPort(*device, serialBaud_)) ctx_.dialogs.ShowMessage(kInvalidComport);
    }
    if (!staged) return WriteResult::Done();
    auto stored = port.Commit();
    if (!stored) ctx_.dialogs.ShowMessage(NotStoredMessage(stored));
    return stored;
}

WriteResult LinkController::OnPortNumberEdited() {
    const std::string& text = ctx_.panel.Text(component::PortNumber);
    auto stored = WriteIniValue(ctx_.paths.config, ini::section::SETUP, ini::key::TCPPORT, text);
    if (SettingMayApply(ctx_, stored)) {
        storedPortNumber_ = text;
    } else {
        ctx_.panel.SetText(component::PortNumber, storedPortNumber_);  // the box shows what is stored
    }
    return stored;
}

WriteResult LinkController::SetPortNumber(const std::string& text) {
    ctx_.panel.SetText(component::PortNumber, text);
    return OnPortNumberEdited();
}

void LinkController::ListenAgainAfterServerError() {
    // Listen afresh with the parameters of the port as it was opened.
    driver_.CloseTcp();
    std::string error;
    if (!driver_.ListenTcp(listenAddress_, listeningPort_, error)) {
        ctx_.dialogs.ShowMessage(TcpListenFailureMessage(std::to_string(listeningPort_), error));
    }
}

void LinkController::SerialPortLost() { ctx_.dialogs.ShowMessage(SerialPortLostMessage(serialEntry_)); }

void LinkController::CloseLink() {
    held_ = false;
    heldSerialClose_ = false;
    heldListen_.reset();
    driver_.CloseSerial();
    driver_.CloseTcp();
}

std::string LinkController::Describe() const {
    if (ctx_.panel.transport == Transport::Serial) {
        return driver_.SerialIsOpen()
                   ? "TSM2xx on serial port " + serialEntry_ + " (" + std::to_string(serialBaud_) + " baud)"
                   : "TSM2xx, serial port not open";
    }
    if (!driver_.TcpIsListening()) return "TSM500, TCP port not listening";
    return "TSM500 on TCP " + (listenAddress_.empty() ? std::string("all local addresses") : listenAddress_) +
           " port " + std::to_string(driver_.TcpListeningPort());
}

}  // namespace zub6
