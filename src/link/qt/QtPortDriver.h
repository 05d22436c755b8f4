// The machine's ports for the link: a TCP server with a packet matcher per POS connection, and a serial
// port with its own matcher. Completed packets are queued and handed to the dispatcher one at a time,
// so a packet that completes while a command waits (the echo delay) is served after that reply has gone.
//
// Bounds per POS connection, with back-pressure instead of loss: a connection is not read while it has
// kMaxQueuedPackets packets waiting or more than kMaxUnsentReplyBytes of replies its peer has not taken;
// its bytes wait in the system's socket buffers (and then at the peer) until the module catches up.
// Packets of a connection that closes are not served, and a reply a fault rule holds back for it is given
// up when it closes (at most one per connection: its later packets wait behind it). At most
// MaxConnections() connections are open, and fewer when the process's file limit (ulimit -n) would not
// leave room for them and the module's own files (the module's DescriptorBudget, which the control
// plane's connections draw on too); one more is accepted and closed at once, so the module never runs out
// of descriptors.
//
// For a test bench, the link can be taken down for a while (the TCP server stops listening, so a new
// connection is refused, or the serial port closes) and comes back as it was, on the same address and port;
// and the open POS connections can be closed or reset at once.
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "link/Dispatcher.h"
#include "link/ExchangeHook.h"
#include "link/LinkController.h"
#include "link/PacketMatcher.h"
#include "link/PortOperations.h"
#include "link/qt/DescriptorBudget.h"

namespace zub6 {

inline constexpr std::size_t kMaxQueuedPackets = 8;
inline constexpr qint64 kMaxUnsentReplyBytes = qint64{64} * 1024;
// How long accepting pauses when the process is out of file descriptors all the same.
inline constexpr int kAcceptPauseMs = 250;
// The longest the link can be taken down at once.
inline constexpr int kLongestLinkDownMs = 600'000;

// What becomes of the open POS connections: kept, closed (the end of the stream) or reset (aborted).
enum class OpenConnections { Keep, Close, Reset };

class QtPortDriver final : public PortDriver, public SerialPortOperations {
public:
    QtPortDriver();
    ~QtPortDriver() override;
    QtPortDriver(const QtPortDriver&) = delete;
    QtPortDriver& operator=(const QtPortDriver&) = delete;

    // Where completed packets go; set before the ports open.
    void SetDispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }
    // The seam around dispatch (none: packets are dispatched and answered directly); set before the
    // ports open, kept for the driver's life.
    void SetExchangeHook(ExchangeHook* hook) { hook_ = hook; }
    // Called when the listening socket reports an error (not for errors of single POS connections).
    void SetServerErrorHandler(std::function<void()> handler) { serverError_ = std::move(handler); }
    // Called after the open serial device has gone away (unplugged, the other end of a pseudo-terminal
    // closed); the port is closed by then.
    void SetSerialLostHandler(std::function<void()> handler) { serialLost_ = std::move(handler); }
    // Where notices for the operator go (refused connections, accepting paused), one line each, at most
    // one line of each kind a second.
    void SetNoticeHandler(std::function<void(const std::string&)> handler) { notice_ = std::move(handler); }
    // Where the list of the machine's serial ports comes from: the system (the default), or a fixed list
    // where a test needs the same list on every machine.
    void SetSerialInventory(std::function<std::vector<std::string>()> inventory) { inventory_ = std::move(inventory); }
    int MaxConnections() const { return maxConnections_; }
    // The limit in force: MaxConnections(), or fewer where the file limit leaves less room.
    int ConnectionLimit() const;
    // The module's file descriptors for connections, shared with every other listener of the module.
    DescriptorBudget& Descriptors() { return descriptors_; }

    // PortDriver
    bool OpenSerial(const std::string& device, int baud) override;
    void CloseSerial() override;
    bool SerialIsOpen() const override;
    bool ListenTcp(const std::string& address, std::uint16_t port, std::string& error) override;
    void CloseTcp() override;
    bool TcpIsListening() const override;
    std::uint16_t TcpListeningPort() const override;
    std::vector<std::string> SerialDevices() override;
    std::string FirstLocalIPv4() override;
    void SetTcpMatcherEnabled(bool enabled) override;
    void SetMaxConnections(int limit) override { maxConnections_ = limit; }

    // PortDriver and SerialPortOperations
    void SetSerialMatcherEnabled(bool enabled) override;
    // SerialPortOperations
    void DiscardSerialBuffers() override;

    std::size_t ConnectionCount() const { return connections_.size(); }

    // Takes the open link down for ms (1 to kLongestLinkDownMs) and brings it back as it was: a TCP server
    // stops listening (the port is closed, so a new connection is refused) and listens again on the same
    // address and port; a serial port closes and opens again. The open POS connections are kept, closed or
    // reset (the serial line has none). While down, a second call sets the time afresh from now. Answers
    // how many connections were closed or reset; empty when no link is open or down.
    std::optional<std::size_t> TakeLinkDown(int ms, OpenConnections open);
    // When a link taken down comes back; empty while it is not down.
    std::optional<std::chrono::system_clock::time_point> LinkDownUntil() const;
    // Closes or resets every open POS connection now (Keep closes none); how many.
    std::size_t EndConnections(OpenConnections how);

private:
    struct Connection {
        QTcpSocket* socket;
        PacketMatcher matcher;
        std::uint64_t id = 0;    // numbered from 1 in the order of acceptance
        std::string peer{};      // "address:port"
        std::size_t queued = 0;  // packets of this connection waiting in queue_
    };
    // A notice kind with its rate limit: what happened since the last line is counted into the next.
    struct Notice {
        qint64 lastMs = -1000000;
        int unreported = 0;
    };
    struct Pending {
        bool serial = false;
        QPointer<QTcpSocket> socket;  // TCP: the connection to answer on
        std::string packet;
    };
    // A delivery the exchange hook delayed or paced, waiting for its timer.
    struct DelayedDelivery {
        Pending pending;
        std::uint64_t exchange = 0;
        Delivery delivery;
        qint64 startNs = 0;     // clock_ time when the delay is over and the bytes begin to go
        std::size_t piece = 0;  // paced: the next piece
        std::size_t sent = 0;   // paced: the bytes gone so far
    };
    // A link taken down, and how to bring it back.
    struct Outage {
        bool serial = false;
        QHostAddress address;
        quint16 port = 0;
        std::chrono::system_clock::time_point until;
    };
    // Takes the timer events of the delayed deliveries (one timer each, so each can be stopped alone).
    class DelayTimers final : public QObject {
    public:
        explicit DelayTimers(QtPortDriver& driver) : driver_(driver) {}

    protected:
        void timerEvent(QTimerEvent* event) override;

    private:
        QtPortDriver& driver_;
    };

    void AcceptConnections();
    void RefuseConnection(QTcpSocket* socket);
    void OnAcceptError(QAbstractSocket::SocketError error);
    void Notify(Notice& kind, const std::string& text);
    bool Held(const Connection& connection) const;
    void ReadConnection(QTcpSocket* socket);
    void DropConnection(QTcpSocket* socket);
    void ReadSerial();
    bool SerialHungUp() const;
    void SerialGone();
    void ScheduleProcessing();
    void ProcessQueue();

    // One exchange, through the exchange hook when there is one (QtPortDriverHook.cpp).
    void Serve(const Pending& pending);
    // The one place a reply's bytes are written, for TCP and serial alike; closes the TCP connection
    // after them when asked. False when the port or connection was gone.
    bool Write(const Pending& pending, std::string_view bytes, bool close);
    bool BehindDelayedReply(const Pending& pending) const;
    void SetDelayedReplyPending(const Pending& pending, bool waiting);
    ExchangeOrigin OriginOf(const Pending& pending) const;
    void Deliver(const Pending& pending, std::uint64_t exchange, Delivery delivery);
    void DeliverDelayed(int timer);
    // Waits for the delivery's next moment (its delay's end, or its next piece).
    void Await(DelayedDelivery due);
    // Carries out what is left of the delivery: the bytes from `from` on, and its end.
    void Finish(const Pending& pending, std::uint64_t exchange, const Delivery& delivery, std::size_t from);
    // Aborts a TCP connection so that its peer reads a reset, not the end of the stream.
    void ResetConnection(QTcpSocket* socket);
    void BringLinkUp();
    void CancelOutage();
    // Gives up the delayed deliveries of a TCP connection that closes (null: the serial line's) and tells
    // the hook they reached no one.
    void GiveUpDelayed(const QTcpSocket* socket);

    QObject context_;  // owns the signal connections of this driver
    QTcpServer server_;
    QSerialPort serial_;
    QTimer hangupCheck_;  // a pseudo-terminal whose other end closed reports no error, only a hang-up
    QTimer acceptPause_;  // resumes accepting after a shortage of file descriptors
    PacketMatcher serialMatcher_;
    bool tcpMatcherEnabled_ = false;
    std::map<QTcpSocket*, std::unique_ptr<Connection>> connections_;
    std::deque<Pending> queue_;
    bool busy_ = false;
    QElapsedTimer clock_;
    Dispatcher* dispatcher_ = nullptr;
    ExchangeHook* hook_ = nullptr;
    std::uint64_t connectionsAccepted_ = 0;
    std::set<QTcpSocket*> heldConnections_;  // a delayed reply is on its way: later packets wait
    DelayTimers delayTimers_{*this};
    std::map<int, DelayedDelivery> delayed_;  // by timer id
    bool serialHeld_ = false;
    std::optional<Outage> outage_;
    QTimer linkUp_;             // brings a link taken down back
    std::string serialDevice_;  // as opened, to open it again
    int serialBaud_ = 0;
    std::string serialName_;  // the serial device, as the exchange hook is told it
    std::function<void()> serverError_;
    std::function<void()> serialLost_;
    std::function<void(const std::string&)> notice_;
    std::function<std::vector<std::string>()> inventory_;
    int maxConnections_ = kDefaultMaxConnections;
    DescriptorBudget descriptors_;
    Notice refusedNotice_;
    Notice pausedNotice_;
};

}  // namespace zub6
