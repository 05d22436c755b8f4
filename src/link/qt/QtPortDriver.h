// The machine's ports for the link: a TCP server with a packet matcher per POS connection, and a serial
// port with its own matcher. Completed packets are queued and handed to the dispatcher one at a time,
// so a packet that completes while a command waits (the echo delay) is served after that reply has gone.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "link/Dispatcher.h"
#include "link/ExchangeHook.h"
#include "link/LinkController.h"
#include "link/PacketMatcher.h"
#include "link/PortOperations.h"

namespace zub6 {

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

    // PortDriver and SerialPortOperations
    void SetSerialMatcherEnabled(bool enabled) override;
    // SerialPortOperations
    void DiscardSerialBuffers() override;
    void SendSerial(std::string_view bytes) override;

    std::size_t ConnectionCount() const { return connections_.size(); }

private:
    struct Connection {
        QTcpSocket* socket;
        PacketMatcher matcher;
        std::uint64_t id = 0;  // numbered from 1 in the order of acceptance
        std::string peer{};    // "address:port"
    };
    struct Pending {
        bool serial = false;
        QPointer<QTcpSocket> socket;  // TCP: the connection to answer on
        std::string packet;
    };

    void AcceptConnections();
    void ReadConnection(QTcpSocket* socket);
    void DropConnection(QTcpSocket* socket);
    void ReadSerial();
    bool SerialHungUp() const;
    void SerialGone();
    void ScheduleProcessing();
    void ProcessQueue();

    // Through the exchange hook (QtPortDriverHook.cpp).
    bool Held(const Pending& pending) const;
    void SetHeld(const Pending& pending, bool held);
    ExchangeOrigin OriginOf(const Pending& pending) const;
    void ServeThroughHook(const Pending& pending);
    void Deliver(const Pending& pending, std::uint64_t exchange, Delivery delivery);
    void CarryOut(const Pending& pending, std::uint64_t exchange, const Delivery& delivery);

    QObject context_;  // owns the signal connections of this driver
    QTcpServer server_;
    QSerialPort serial_;
    QTimer hangupCheck_;  // a pseudo-terminal whose other end closed reports no error, only a hang-up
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
    bool serialHeld_ = false;
    // While set, a serial reply goes here (the exchange hook's delivery) instead of straight to the port.
    std::function<void(std::string_view)> serialReplyTaker_;
    std::string serialName_;                 // the serial device, as the exchange hook is told it
    std::function<void()> serverError_;
    std::function<void()> serialLost_;
};

}  // namespace zub6
