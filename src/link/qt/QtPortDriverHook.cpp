// One exchange of the port driver: a packet split once, served by the dispatcher, its reply written in
// one place for TCP and serial alike. With an exchange hook, the hook is asked before and after, and the
// reply is delivered as it says (now or later, whole, damaged or not at all, the connection kept or
// closed or reset, at once or in pieces over time). A later delivery is given up when its connection
// closes first, so a client that hangs up leaves nothing behind for the rest of the delay.
#include <QTimerEvent>

#include <algorithm>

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

void QtPortDriver::Serve(const Pending& pending) {
    const Packet packet = SplitPacket(pending.serial ? Transport::Serial : Transport::Tcp, pending.packet);
    std::uint64_t exchange = 0;
    if (hook_ != nullptr) {
        if (pending.serial) serialName_ = serial_.portName().toStdString();
        auto start = hook_->Before(OriginOf(pending), packet);
        if (start.replacement) {
            Deliver(pending, start.exchange, std::move(*start.replacement));
            return;
        }
        exchange = start.exchange;
    }
    const Reply reply = dispatcher_->Serve(packet);
    if (hook_ != nullptr) {
        Deliver(pending, exchange, hook_->After(exchange, reply));
    } else {
        // A POS that left meanwhile gets nothing; the module goes on.
        static_cast<void>(Write(pending, reply.bytes, false));
    }
    // The line listens again once its reply is out (the dispatcher switched it off for the command).
    if (pending.serial) SetSerialMatcherEnabled(true);
    // Shown after the write, so the POS does not wait for the pane.
    dispatcher_->ShowReply(reply);
}

bool QtPortDriver::Write(const Pending& pending, std::string_view bytes, bool close) {
    if (pending.serial) {
        if (!serial_.isOpen()) return false;
        if (!bytes.empty()) {
            serial_.write(bytes.data(), static_cast<qint64>(bytes.size()));
            serial_.flush();
        }
        return true;
    }
    QTcpSocket* socket = pending.socket.data();
    if (socket == nullptr || socket->state() != QAbstractSocket::ConnectedState) return false;
    if (!bytes.empty()) {
        socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
        socket->flush();
    }
    // Closed after what was written has gone out: a partial reply arrives, then the end of the stream.
    if (close) socket->disconnectFromHost();
    return true;
}

void QtPortDriver::Deliver(const Pending& pending, std::uint64_t exchange, Delivery delivery) {
    // A connection that has gone meanwhile has nothing to wait for.
    const bool gone =
        pending.serial ? !serial_.isOpen() : !pending.socket || connections_.count(pending.socket.data()) == 0;
    if (gone || (delivery.delayMs <= 0 && !delivery.pacing.Paced())) {
        Finish(pending, exchange, delivery, 0);
        return;
    }
    SetDelayedReplyPending(pending, true);
    // In nanoseconds: whole milliseconds of the clock would let a piece leave up to one early.
    const qint64 start = clock_.nsecsElapsed() + qint64{std::max(delivery.delayMs, 0)} * 1'000'000;
    Await(DelayedDelivery{pending, exchange, std::move(delivery), start});
}

void QtPortDriver::Await(DelayedDelivery due) {
    const Pacing& pacing = due.delivery.pacing;
    const qint64 at =
        due.startNs +
        (pacing.Paced() ? PieceOf(pacing, due.piece, due.sent, due.delivery.bytes.size()).dueMs : 0) * 1'000'000;
    const qint64 waitMs = std::max<qint64>((at - clock_.nsecsElapsed() + 999'999) / 1'000'000, 0);
    // Precise: a coarse timer may fire up to 5% early, and a POS time-out test needs "not before".
    const int timer = delayTimers_.startTimer(static_cast<int>(waitMs), Qt::PreciseTimer);
    if (timer == 0) {  // no timer to be had: what is left goes now rather than never
        SetDelayedReplyPending(due.pending, false);
        Finish(due.pending, due.exchange, due.delivery, due.sent);
        return;
    }
    delayed_.emplace(timer, std::move(due));
}

void QtPortDriver::DelayTimers::timerEvent(QTimerEvent* event) { driver_.DeliverDelayed(event->timerId()); }

void QtPortDriver::DeliverDelayed(int timer) {
    delayTimers_.killTimer(timer);
    const auto it = delayed_.find(timer);
    if (it == delayed_.end()) return;
    DelayedDelivery due = std::move(it->second);
    delayed_.erase(it);
    const std::size_t total = due.delivery.bytes.size();
    if (due.delivery.pacing.Paced()) {
        const Piece piece = PieceOf(due.delivery.pacing, due.piece, due.sent, total);
        if (due.sent + piece.bytes < total) {
            // A piece on its way; the connection is still held. One that has gone is given up at its close.
            if (Write(due.pending, std::string_view(due.delivery.bytes).substr(due.sent, piece.bytes), false)) {
                due.sent += piece.bytes;
                ++due.piece;
                Await(std::move(due));
                return;
            }
        }
    }
    SetDelayedReplyPending(due.pending, false);
    Finish(due.pending, due.exchange, due.delivery, due.sent);
    ScheduleProcessing();  // the packets that waited behind it
}

void QtPortDriver::GiveUpDelayed(const QTcpSocket* socket) {
    std::vector<std::pair<std::uint64_t, std::size_t>> givenUp;  // exchange, bytes sent
    for (auto it = delayed_.begin(); it != delayed_.end();) {
        const Pending& pending = it->second.pending;
        if (socket == nullptr ? !pending.serial : pending.serial || pending.socket.data() != socket) {
            ++it;
            continue;
        }
        delayTimers_.killTimer(it->first);
        givenUp.emplace_back(it->second.exchange, it->second.sent);
        it = delayed_.erase(it);
    }
    if (socket == nullptr) serialHeld_ = false;
    // Told after the list is settled: what the hook does with the news cannot disturb it.
    if (hook_ == nullptr) return;
    for (const auto& [exchange, sent] : givenUp) {
        if (sent > 0) {
            hook_->DeliveredPart(exchange, sent);
        } else {
            hook_->Delivered(exchange, false);
        }
    }
}

void QtPortDriver::Finish(const Pending& pending, std::uint64_t exchange, const Delivery& delivery, std::size_t from) {
    bool reached = false;
    if (delivery.kind == Delivery::Kind::Reset) {
        // The serial line has no connection to abort: nothing goes out, as for a dropped reply.
        const auto it = pending.serial ? connections_.end() : connections_.find(pending.socket.data());
        reached = pending.serial ? serial_.isOpen() : it != connections_.end();
        if (!pending.serial && reached) ResetConnection(it->first);
    } else {
        const bool sending = delivery.kind != Delivery::Kind::Nothing;
        const std::string_view bytes = std::string_view(delivery.bytes).substr(std::min(from, delivery.bytes.size()));
        reached = Write(pending, sending ? bytes : std::string_view(), delivery.kind == Delivery::Kind::Close);
    }
    hook_->Delivered(exchange, reached);
}

}  // namespace zub6
