// The link's reactions: starting it, switching transport, picking a serial port, changing the TCP
// port, socket errors and closing at exit. Qt-free: the operating-system side is a PortDriver, which
// the Qt adapter implements. The controller keeps the link controls of the panel (CommsProtocol,
// ComboBox1, PortNumber, Address) and the settings they persist.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ModuleContext.h"
#include "core/WriteResult.h"

namespace zub6 {

// What the controller asks of the machine's ports.
class PortDriver {
public:
    virtual ~PortDriver() = default;

    // Opens the serial device with the baud rate, 8 data bits, no parity, 1 stop bit, no flow control.
    virtual bool OpenSerial(const std::string& device, int baud) = 0;
    virtual void CloseSerial() = 0;
    virtual bool SerialIsOpen() const = 0;

    // Starts the TCP server; an empty address means all local addresses. On failure, error says why.
    virtual bool ListenTcp(const std::string& address, std::uint16_t port, std::string& error) = 0;
    // Stops listening and closes every POS connection.
    virtual void CloseTcp() = 0;
    virtual bool TcpIsListening() const = 0;
    // The port the server listens on (the one the system chose when asked for port 0).
    virtual std::uint16_t TcpListeningPort() const = 0;

    // Device paths of the machine's serial ports, in the order the system gives them.
    virtual std::vector<std::string> SerialDevices() = 0;
    // The first non-loopback IPv4 address, or 127.0.0.1 when there is none.
    virtual std::string FirstLocalIPv4() = 0;

    virtual void SetSerialMatcherEnabled(bool enabled) = 0;
    virtual void SetTcpMatcherEnabled(bool enabled) = 0;
    // POS connections open at once; one more is refused.
    virtual void SetMaxConnections(int limit) = 0;
};

inline constexpr int kSerialItem = 0;  // CommsProtocol item "TSM2xx"
inline constexpr int kTcpItem = 1;     // CommsProtocol item "TSM500"
inline constexpr std::string_view kInvalidComport = "Invalid comport selection. Please use setup to change comport.";
inline constexpr std::string_view kNoCommPorts = "No Comm ports found!";
inline constexpr std::string_view kNotSelected = "Not selected";
// LISTENADDRESS text for every local address (also what an absent key means).
inline constexpr std::string_view kAnyAddress = "any";
inline constexpr int kDefaultMaxConnections = 64;
inline constexpr int kMaxConnectionsLimit = 10000;

// COMPORT text to a device: a number n >= 1 names /dev/ttyS<n-1>; text beginning with "/" is a device
// path used as it stands. Empty for anything else.
std::optional<std::string> SerialDeviceForSetting(std::string_view setting);
// How a device appears in the port list and in COMPORT: ttyS devices by number, others by path.
std::string SerialListEntry(std::string_view device);
// "Invalid TCP port selection ..." for a port that cannot be listened on.
std::string TcpListenFailureMessage(std::string_view port, std::string_view reason);
// For a serial device that went away while open.
std::string SerialPortLostMessage(std::string_view entry);

class LinkController {
public:
    LinkController(ModuleContext& ctx, PortDriver& driver) : ctx_(ctx), driver_(driver) {}

    // The TCP server's listening address ([SETUP] LISTENADDRESS: an IP address, or "any" for all local
    // addresses) and its connection limit ([SETUP] MAXCONNECTIONS). Read from the settings when the link
    // starts, unless given for this run before it starts (the flags); Store...() keeps what is in use.
    void SetListenAddress(std::string address);
    const std::string& ListenAddress() const { return listenAddress_; }
    void SetMaxConnections(int limit);
    WriteResult StoreListenAddress();
    WriteResult StoreMaxConnections();

    // Start the link, in the three pieces the start-up sequence interleaves with its other steps:
    // port list text and protocol from SMTYPE and TCPPORT; the matchers; the ports. A configuration that
    // cannot be read throws ReadFailure from StartSelectProtocol (start-up stops); a serial port whose
    // settings cannot be read stays closed, and the operator is told why.
    void StartSelectProtocol();
    void StartMatchers();
    void StartPorts();

    // Between HoldPorts() and OpenHeldPorts() the start-up sequence and the flags decide where the link
    // goes without moving it back and forth: the TCP port is not listened on but noted, and a serial port
    // closed and opened again on the same device stays open. OpenHeldPorts() then listens once, where
    // they decided, so a POS that connects the moment the port accepts is not dropped by a later step.
    // A serial port is still opened when asked for: whether it opens decides what is stored and shown.
    void HoldPorts();
    void OpenHeldPorts();

    // The program selects a CommsProtocol item: a change runs the operator's reaction, the same item
    // runs nothing.
    WriteResult SelectProtocol(int item);
    // Operator reactions. Each stores its setting (SMTYPE, COMPORT and BAUD, TCPPORT); one that cannot be
    // stored changes nothing and says so (see SettingMayApply), so the controls show what is stored.
    WriteResult OnProtocolPicked(int item);
    WriteResult OnSerialPortPicked(const std::string& entry);
    // PortNumber's text (already in the panel) stored as the TCP port for the next switch to TCP.
    WriteResult OnPortNumberEdited();
    // Puts text into PortNumber, which runs its change reaction.
    WriteResult SetPortNumber(const std::string& text);
    // The listening socket reported an error: listen afresh on the same address and port.
    void ListenAgainAfterServerError();
    // The open serial device went away and has been closed: the operator is told.
    void SerialPortLost();
    // Closes the serial port and the TCP server with its connections (the window closing, the module stopping).
    void CloseLink();

    // One line for the operator: which transport is active and on what.
    std::string Describe() const;

private:
    void ReadServerSettings();
    bool OpenSerialFromSettings();
    void ListenOnPortNumber();
    void Listen(std::uint16_t port, const std::string& shownPort);
    // The driver's ports as the hold sees them.
    bool OpenSerialPort(const std::string& device, int baud);
    void CloseSerialPort();
    bool SerialPortOpen() const;
    void CloseTcpPort();
    // True when the link moved (the serial port opened; the TCP switch always counts).
    bool SwitchToSerial();
    bool SwitchToTcp();

    ModuleContext& ctx_;
    PortDriver& driver_;
    std::string listenAddress_;  // empty: all local addresses
    bool listenAddressGiven_ = false;
    int maxConnections_ = kDefaultMaxConnections;
    bool maxConnectionsGiven_ = false;
    std::string serialEntry_;  // the active serial port as the list shows it
    int serialBaud_ = 9600;
    std::uint16_t listeningPort_ = 0;
    std::string storedPortNumber_;     // the TCP port text last stored, shown again after a failed edit
    bool serialFailureShown_ = false;  // the start's protocol switch already reported the serial port

    struct HeldListen {
        std::uint16_t port;
        std::string shown;  // as PortNumber showed it, for a failure message
    };
    bool held_ = false;
    std::optional<HeldListen> heldListen_;  // where to listen once the hold ends
    bool heldSerialClose_ = false;          // the open serial port closes once the hold ends
    std::string openSerialDevice_;          // what the driver has open
    int openSerialBaud_ = 0;
};

}  // namespace zub6
