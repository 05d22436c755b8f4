#include "link/qt/QtPortDriver.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSerialPortInfo>

#include <algorithm>
#include <utility>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/socket.h>
#endif

namespace zub6 {
namespace {

// "address:port" as a user writes it: an IPv4 peer that reached the listener on every local address
// (IPv6 and IPv4 at once) shows as 1.2.3.4, not as its IPv6 form ::ffff:1.2.3.4.
QString PeerText(const QTcpSocket& socket) {
    QHostAddress address = socket.peerAddress();
    bool ipv4 = false;
    const quint32 v4 = address.toIPv4Address(&ipv4);
    if (ipv4) address = QHostAddress(v4);
    return address.toString() + ":" + QString::number(socket.peerPort());
}

}  // namespace

QtPortDriver::QtPortDriver() : serialMatcher_(MatcherSettings::Serial()) {
    clock_.start();
    QObject::connect(&server_, &QTcpServer::newConnection, &context_, [this] { AcceptConnections(); });
    QObject::connect(&server_, &QTcpServer::acceptError, &context_,
                     [this](QAbstractSocket::SocketError error) { OnAcceptError(error); });
    acceptPause_.setSingleShot(true);
    acceptPause_.setInterval(kAcceptPauseMs);
    QObject::connect(&acceptPause_, &QTimer::timeout, &context_, [this] { server_.resumeAccepting(); });
    QObject::connect(&serial_, &QSerialPort::readyRead, &context_, [this] { ReadSerial(); });
    // A device that has gone keeps reporting itself readable; closing it stops a busy loop.
    QObject::connect(&serial_, &QSerialPort::errorOccurred, &context_, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::ResourceError && serial_.isOpen()) SerialGone();
    });
    linkUp_.setSingleShot(true);
    // A coarse timer may fire up to 5% early; a test of a POS's reconnecting needs "not before".
    linkUp_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&linkUp_, &QTimer::timeout, &context_, [this] { BringLinkUp(); });
    hangupCheck_.setInterval(1000);
    QObject::connect(&hangupCheck_, &QTimer::timeout, &context_, [this] {
        if (serial_.isOpen() && SerialHungUp()) SerialGone();
    });
}

bool QtPortDriver::SerialHungUp() const {
#ifdef Q_OS_UNIX
    pollfd descriptor{static_cast<int>(serial_.handle()), POLLIN, 0};
    return ::poll(&descriptor, 1, 0) == 1 && (descriptor.revents & POLLHUP) != 0;
#else
    return false;
#endif
}

void QtPortDriver::SerialGone() {
    CloseSerial();
    if (serialLost_) serialLost_();
}

QtPortDriver::~QtPortDriver() {
    // The hook may be gone already: the delayed deliveries go untold.
    for (const auto& [timer, due] : delayed_) delayTimers_.killTimer(timer);
    delayed_.clear();
    QObject::disconnect(&server_, nullptr, &context_, nullptr);
    QObject::disconnect(&serial_, nullptr, &context_, nullptr);
    CloseTcp();
    serial_.close();
}

bool QtPortDriver::OpenSerial(const std::string& device, int baud) {
    CancelOutage();
    serial_.close();
    serial_.setPortName(QString::fromStdString(device));
    serial_.setBaudRate(baud);
    serial_.setDataBits(QSerialPort::Data8);
    serial_.setParity(QSerialPort::NoParity);
    serial_.setStopBits(QSerialPort::OneStop);
    serial_.setFlowControl(QSerialPort::NoFlowControl);
    if (!serial_.open(QIODevice::ReadWrite)) return false;
    serialDevice_ = device;
    serialBaud_ = baud;
    hangupCheck_.start();
    return true;
}

void QtPortDriver::CloseSerial() {
    CancelOutage();
    hangupCheck_.stop();
    serial_.close();
    std::erase_if(queue_, [](const Pending& p) { return p.serial; });
    GiveUpDelayed(nullptr);
}

bool QtPortDriver::SerialIsOpen() const { return serial_.isOpen(); }

int QtPortDriver::ConnectionLimit() const {
    return descriptors_.Room() < 0 ? maxConnections_ : std::min(maxConnections_, descriptors_.Room());
}

bool QtPortDriver::ListenTcp(const std::string& address, std::uint16_t port, std::string& error) {
    CancelOutage();
    QHostAddress host(QHostAddress::Any);
    if (!address.empty() && !host.setAddress(QString::fromStdString(address))) {
        error = "not an IP address: " + address;
        return false;
    }
    if (!server_.listen(host, port)) {
        error = server_.errorString().toStdString();
        return false;
    }
    descriptors_.Count();
    if (descriptors_.Room() >= 0 && descriptors_.Room() < maxConnections_ && notice_) {
        notice_("zub6: at most " + std::to_string(descriptors_.Room()) +
                " POS connections at once: the file limit (ulimit -n) leaves no room for more");
    }
    return true;
}

void QtPortDriver::CloseTcp() {
    CancelOutage();
    acceptPause_.stop();
    server_.close();
    while (!connections_.empty()) DropConnection(connections_.begin()->first);
    std::erase_if(queue_, [](const Pending& p) { return !p.serial; });
}

bool QtPortDriver::TcpIsListening() const { return server_.isListening(); }

std::uint16_t QtPortDriver::TcpListeningPort() const { return server_.isListening() ? server_.serverPort() : 0; }

std::vector<std::string> QtPortDriver::SerialDevices() {
    if (inventory_) return inventory_();
    std::vector<std::string> devices;
    for (const auto& info : QSerialPortInfo::availablePorts()) devices.push_back(info.systemLocation().toStdString());
    return devices;
}

std::string QtPortDriver::FirstLocalIPv4() {
    for (const auto& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            return address.toString().toStdString();
        }
    }
    return "127.0.0.1";
}

void QtPortDriver::SetTcpMatcherEnabled(bool enabled) {
    tcpMatcherEnabled_ = enabled;
    for (auto& [socket, connection] : connections_) connection->matcher.SetEnabled(enabled);
}

void QtPortDriver::SetSerialMatcherEnabled(bool enabled) { serialMatcher_.SetEnabled(enabled); }

void QtPortDriver::DiscardSerialBuffers() {
    // Bytes behind the packet are lost, whether still in the port or already cut into packets.
    if (serial_.isOpen()) serial_.clear(QSerialPort::AllDirections);
    serialMatcher_.Reset();
    std::erase_if(queue_, [](const Pending& p) { return p.serial; });
}

void QtPortDriver::AcceptConnections() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (connections_.size() >= static_cast<std::size_t>(maxConnections_) || !descriptors_.Take()) {
            RefuseConnection(socket);
            continue;
        }
        // Qt reads no further ahead than this, so a peer that floods the port waits on its own socket
        // instead of filling the module's memory.
        socket->setReadBufferSize(qint64{64} * 1024);
        // Each reply goes out as it is made: otherwise the second of two replies made together waits for
        // the acknowledgement of the first, which a POS waiting for both delays by some 40 ms.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto connection = std::make_unique<Connection>(Connection{socket, PacketMatcher(MatcherSettings::Tcp())});
        connection->matcher.SetEnabled(tcpMatcherEnabled_);
        connection->id = ++connectionsAccepted_;
        connection->peer = PeerText(*socket).toStdString();
        connections_.emplace(socket, std::move(connection));
        QObject::connect(socket, &QTcpSocket::readyRead, &context_, [this, socket] { ReadConnection(socket); });
        // Replies taken by the peer may end a pause in reading.
        QObject::connect(socket, &QTcpSocket::bytesWritten, &context_, [this, socket] { ReadConnection(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, &context_, [this, socket] { DropConnection(socket); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, &context_,
                         [this, socket](QAbstractSocket::SocketError) { DropConnection(socket); });
        // Bytes that came with the connection itself.
        if (socket->bytesAvailable() > 0) ReadConnection(socket);
    }
}

void QtPortDriver::RefuseConnection(QTcpSocket* socket) {
    const QString peer = PeerText(*socket);
    socket->abort();
    socket->deleteLater();
    const std::string open = connections_.size() >= static_cast<std::size_t>(maxConnections_)
                                 ? std::to_string(connections_.size()) + " POS connections are open"
                                 : std::to_string(connections_.size()) + " POS and " +
                                       std::to_string(descriptors_.Held() - static_cast<int>(connections_.size())) +
                                       " control connections are open";
    Notify(refusedNotice_,
           "connection from " + peer.toStdString() + " refused: " + open + " (--max-connections, ulimit -n)");
}

void QtPortDriver::OnAcceptError(QAbstractSocket::SocketError error) {
    if (error != QAbstractSocket::SocketResourceError) {
        if (serverError_) serverError_();
        return;
    }
    // Out of file descriptors: Qt has paused accepting; trying again at once would only fail again, in a
    // busy loop. The connections already open are served meanwhile.
    acceptPause_.start();
    Notify(pausedNotice_,
           "out of file descriptors: accepting POS connections paused for " + std::to_string(kAcceptPauseMs) + " ms");
}

void QtPortDriver::Notify(Notice& kind, const std::string& text) {
    const qint64 now = clock_.elapsed();
    if (now - kind.lastMs < 1000) {
        ++kind.unreported;
        return;
    }
    std::string line = "zub6: " + text;
    if (kind.unreported > 0) line += " (" + std::to_string(kind.unreported) + " more since the last notice)";
    kind.lastMs = now;
    kind.unreported = 0;
    if (notice_) notice_(line);
}

bool QtPortDriver::Held(const Connection& connection) const {
    return connection.queued >= kMaxQueuedPackets || connection.socket->bytesToWrite() > kMaxUnsentReplyBytes;
}

void QtPortDriver::ReadConnection(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end()) return;
    Connection& connection = *it->second;
    bool completed = false;
    // Read packet by packet (up to each CR) while the connection is not held; a packet already begun is
    // read to its end, so that a pause never makes a packet wait out its time-out half read.
    while (socket->bytesAvailable() > 0 && (!Held(connection) || connection.matcher.MidPacket())) {
        const QByteArray ahead = socket->peek(4096);
        const qsizetype cr = ahead.indexOf('\r');
        const QByteArray bytes = socket->read(cr >= 0 ? cr + 1 : ahead.size());
        const auto packets =
            connection.matcher.Feed(std::string_view(bytes.constData(), bytes.size()), clock_.elapsed());
        for (const auto& packet : packets) queue_.push_back(Pending{false, QPointer<QTcpSocket>(socket), packet});
        connection.queued += packets.size();
        completed = completed || !packets.empty();
    }
    if (completed) ScheduleProcessing();
}

void QtPortDriver::DropConnection(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end()) return;
    connections_.erase(it);
    descriptors_.Give();
    heldConnections_.erase(socket);
    // No one is left to answer: its waiting packets are not served, its held reply is given up.
    std::erase_if(queue_, [socket](const Pending& p) { return !p.serial && p.socket == socket; });
    GiveUpDelayed(socket);
    QObject::disconnect(socket, nullptr, &context_, nullptr);
    socket->abort();
    socket->deleteLater();
}

void QtPortDriver::ResetConnection(QTcpSocket* socket) {
#ifdef Q_OS_UNIX
    // Lingering for no time makes the close abort the connection: the peer reads "connection reset".
    const linger abortive{1, 0};
    const auto descriptor = static_cast<int>(socket->socketDescriptor());
    if (descriptor >= 0) ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
#endif
    DropConnection(socket);
}

std::size_t QtPortDriver::EndConnections(OpenConnections how) {
    if (how == OpenConnections::Keep) return 0;
    std::vector<QTcpSocket*> open;
    for (const auto& [socket, connection] : connections_) open.push_back(socket);
    for (QTcpSocket* socket : open) {
        if (how == OpenConnections::Reset) {
            ResetConnection(socket);
        } else {
            DropConnection(socket);
        }
    }
    return open.size();
}

std::optional<std::size_t> QtPortDriver::TakeLinkDown(int ms, OpenConnections open) {
    Outage outage;
    if (outage_) {
        outage = *outage_;
    } else if (server_.isListening()) {
        outage.address = server_.serverAddress();
        outage.port = server_.serverPort();  // the one the system chose for port 0, so it comes back there
        acceptPause_.stop();
        server_.close();
    } else if (serial_.isOpen()) {
        outage.serial = true;
        CloseSerial();
    } else {
        return std::nullopt;
    }
    outage.until = std::chrono::system_clock::now() + std::chrono::milliseconds(ms);
    outage_ = outage;
    linkUp_.start(ms);
    return EndConnections(open);
}

std::optional<std::chrono::system_clock::time_point> QtPortDriver::LinkDownUntil() const {
    if (!outage_) return std::nullopt;
    return outage_->until;
}

void QtPortDriver::CancelOutage() {
    linkUp_.stop();
    outage_.reset();
}

void QtPortDriver::BringLinkUp() {
    const auto outage = std::exchange(outage_, std::nullopt);
    if (!outage) return;
    if (outage->serial) {
        // A device that has gone meanwhile is reported as one lost while open.
        if (!OpenSerial(serialDevice_, serialBaud_) && serialLost_) serialLost_();
        return;
    }
    if (!server_.listen(outage->address, outage->port) && notice_) {
        notice_("zub6: could not listen again on port " + std::to_string(outage->port) +
                " after the link was down: " + server_.errorString().toStdString());
    }
}

void QtPortDriver::ReadSerial() {
    const QByteArray bytes = serial_.readAll();
    const auto packets = serialMatcher_.Feed(std::string_view(bytes.constData(), bytes.size()), clock_.elapsed());
    for (const auto& packet : packets) queue_.push_back(Pending{true, {}, packet});
    if (!packets.empty()) ScheduleProcessing();
}

// Packets are served from the event loop, not from inside a socket's read notification: a socket does
// not report new bytes while its own notification is still running, and the echo delay must see them.
void QtPortDriver::ScheduleProcessing() {
    QMetaObject::invokeMethod(
        &context_, [this] { ProcessQueue(); }, Qt::QueuedConnection);
}

void QtPortDriver::ProcessQueue() {
    if (busy_ || dispatcher_ == nullptr) return;
    busy_ = true;
    for (;;) {
        // A connection whose delayed reply is still on its way keeps its later packets waiting.
        const auto servable =
            std::find_if(queue_.begin(), queue_.end(), [this](const Pending& p) { return !BehindDelayedReply(p); });
        if (servable == queue_.end()) break;
        Pending next = std::move(*servable);
        queue_.erase(servable);
        Serve(next);
        if (next.serial) continue;
        const QPointer<QTcpSocket> socket = next.socket;
        // One packet fewer waiting: the connection may be read again.
        if (const auto it = connections_.find(socket.data()); socket && it != connections_.end()) {
            --it->second->queued;
            ReadConnection(socket.data());
        }
    }
    busy_ = false;
}

}  // namespace zub6
