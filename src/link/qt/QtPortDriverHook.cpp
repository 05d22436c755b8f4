// The port driver's side of the exchange hook: a packet served through the hook, and its reply
// delivered as the hook says (now or later, whole, damaged or not at all, the connection kept or closed).
// A later delivery is given up when its connection closes first, so a client that hangs up leaves
// nothing behind for the rest of the delay.
#include <QTimerEvent>

#include "link/qt/QtPortDriver.h"

namespace zub6 {

bool QtPortDriver::BehindDelayedReply(const Pending& pending) const {
    if (pending.serial) return serialHeld_;
    return !heldConnections_.empty() && heldConnections_.count(pending.socket.data()) != 0;
}

void QtPortDriver::SetDelayedReplyPending(const Pending& pending, bool waiting) {
    if (pending.serial) {
        serialHeld_ = waiting;
    } else if (waiting) {
        // A connection that has gone meanwhile is not held: nothing of it is left to wait.
        if (pending.socket && connections_.count(pending.socket.data()) != 0)
            heldConnections_.insert(pending.socket.data());
    } else {
        heldConnections_.erase(pending.socket.data());
    }
}

ExchangeOrigin QtPortDriver::OriginOf(const Pending& pending) const {
    if (pending.serial) return {Transport::Serial, 0, serialName_};
    const auto it = connections_.find(pending.socket.data());
    if (it == connections_.end()) return {Transport::Tcp, 0, {}};
    return {Transport::Tcp, it->second->id, it->second->peer};
}

void QtPortDriver::ServeThroughHook(const Pending& pending) {
    if (pending.serial) serialName_ = serial_.portName().toStdString();
    auto start = hook_->Before(OriginOf(pending), pending.packet);
    if (start.replacement) {
        Deliver(pending, start.exchange, std::move(*start.replacement));
        return;
    }
    // The reply is delivered from within the dispatcher's send, as without the hook: before the
    // Response pane is drawn, so the POS waits no longer than it would.
    bool answered = false;
    const auto deliver = [&](std::string_view bytes) {
        answered = true;
        Deliver(pending, start.exchange, hook_->After(start.exchange, std::string(bytes)));
    };
    if (pending.serial) {
        serialReplyTaker_ = deliver;
        dispatcher_->ServeSerialPacket(pending.packet);
        serialReplyTaker_ = nullptr;
    } else {
        dispatcher_->ServeTcpPacket(pending.packet, deliver);
    }
    if (!answered) Deliver(pending, start.exchange, hook_->After(start.exchange, {}));
}

void QtPortDriver::Deliver(const Pending& pending, std::uint64_t exchange, Delivery delivery) {
    // A connection that has gone meanwhile has nothing to wait for.
    const bool gone =
        pending.serial ? !serial_.isOpen() : !pending.socket || connections_.count(pending.socket.data()) == 0;
    // Precise: a coarse timer may fire up to 5% early, and a POS time-out test needs "not before".
    const int timer = delivery.delayMs <= 0 || gone ? 0 : delayTimers_.startTimer(delivery.delayMs, Qt::PreciseTimer);
    if (timer == 0) {
        CarryOut(pending, exchange, delivery);
        return;
    }
    SetDelayedReplyPending(pending, true);
    delayed_.emplace(timer, DelayedDelivery{pending, exchange, std::move(delivery)});
}

void QtPortDriver::DelayTimers::timerEvent(QTimerEvent* event) { driver_.DeliverDelayed(event->timerId()); }

void QtPortDriver::DeliverDelayed(int timer) {
    delayTimers_.killTimer(timer);
    const auto it = delayed_.find(timer);
    if (it == delayed_.end()) return;
    const DelayedDelivery due = std::move(it->second);
    delayed_.erase(it);
    SetDelayedReplyPending(due.pending, false);
    CarryOut(due.pending, due.exchange, due.delivery);
    ScheduleProcessing();  // the packets that waited behind it
}

void QtPortDriver::GiveUpDelayed(const QTcpSocket* socket) {
    std::vector<std::uint64_t> givenUp;
    for (auto it = delayed_.begin(); it != delayed_.end();) {
        const Pending& pending = it->second.pending;
        if (socket == nullptr ? !pending.serial : pending.serial || pending.socket.data() != socket) {
            ++it;
            continue;
        }
        delayTimers_.killTimer(it->first);
        givenUp.push_back(it->second.exchange);
        it = delayed_.erase(it);
    }
    if (socket == nullptr) serialHeld_ = false;
    // Told after the list is settled: what the hook does with the news cannot disturb it.
    if (hook_ != nullptr)
        for (const std::uint64_t exchange : givenUp) hook_->Delivered(exchange, false);
}

void QtPortDriver::CarryOut(const Pending& pending, std::uint64_t exchange, const Delivery& delivery) {
    const bool sending = delivery.kind != Delivery::Kind::Nothing && !delivery.bytes.empty();
    if (pending.serial) {
        const bool reached = serial_.isOpen();
        if (sending && reached) {
            serial_.write(delivery.bytes.data(), static_cast<qint64>(delivery.bytes.size()));
            serial_.flush();
        }
        hook_->Delivered(exchange, reached);
        return;
    }
    QTcpSocket* socket = pending.socket.data();
    const bool reached = socket != nullptr && socket->state() == QAbstractSocket::ConnectedState;
    if (reached && sending) {
        socket->write(delivery.bytes.data(), static_cast<qint64>(delivery.bytes.size()));
        socket->flush();
    }
    // Closed after what was written has gone out: a partial reply arrives, then the end of the stream.
    if (reached && delivery.kind == Delivery::Kind::Close) socket->disconnectFromHost();
    hook_->Delivered(exchange, reached);
}

}  // namespace zub6
