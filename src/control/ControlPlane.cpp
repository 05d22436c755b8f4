#include "control/ControlPlane.h"

#include <algorithm>

#include "control/ReplyBytes.h"
#include "link/Framing.h"

namespace zub6::control {
namespace {

std::string_view WithoutCr(std::string_view packet) {
    return !packet.empty() && packet.back() == '\r' ? packet.substr(0, packet.size() - 1) : packet;
}

// The request as the journal shows it: the command text, or what stands where it would be.
void ReadRequest(Transport transport, std::string_view packet, JournalEntry& entry) {
    if (transport == Transport::Serial) {
        const auto parts = SplitSerialPacket(packet);
        entry.request = parts ? std::string(parts->text) : std::string(WithoutCr(packet));
        return;
    }
    if (const auto parts = SplitTcpPacket(packet)) {
        entry.mode = parts->mode;
        entry.tag = std::string(parts->tag);
        entry.request = std::string(parts->text);
        return;
    }
    const std::string_view body = WithoutCr(packet);
    entry.request = std::string(body.substr(std::min(body.size(), TcpRequestHeaderLength(TcpPacketMode(packet)))));
}

}  // namespace

std::string ControlPlane::Frame(const JournalEntry& request, std::string_view text) {
    if (request.transport == Transport::Serial) return FrameSerialReply(text);
    if (request.mode == 0 || request.mode == 1) return FrameTcpReply(text, request.mode, request.tag);
    return FrameBareReply(text);
}

Delivery ControlPlane::Apply(const FaultRule& rule, const JournalEntry& request, std::string replyBytes) {
    switch (rule.action) {
        case FaultAction::Delay:
            return {Delivery::Kind::Send, std::move(replyBytes), static_cast<int>(rule.delayMs)};
        case FaultAction::Drop:
            return {Delivery::Kind::Close, {}, 0};
        case FaultAction::Silence:
            return {Delivery::Kind::Nothing, {}, 0};
        case FaultAction::Reply:
            return {Delivery::Kind::Send, Frame(request, rule.reply), 0};
        case FaultAction::BadCheck:
            return {Delivery::Kind::Send, WithWrongCheck(std::move(replyBytes)), 0};
        case FaultAction::Partial:
            return {Delivery::Kind::Close, FirstHalf(replyBytes), 0};
    }
    return {Delivery::Kind::Send, std::move(replyBytes), 0};
}

void ControlPlane::Expect(Exchange& exchange, const Delivery& delivery) {
    exchange.replying = delivery.kind != Delivery::Kind::Nothing && !delivery.bytes.empty();
    if (!exchange.replying) return;
    exchange.entry.reply = ReplyText(delivery.bytes);
    exchange.entry.replyBytes = delivery.bytes.size();
}

ControlPlane::Exchange* ControlPlane::Find(std::uint64_t id) {
    // Nearly always the newest: only delayed replies keep older ones open.
    const auto it = std::find_if(open_.rbegin(), open_.rend(), [id](const Exchange& e) { return e.id == id; });
    return it == open_.rend() ? nullptr : &*it;
}

ExchangeHook::Start ControlPlane::Before(const ExchangeOrigin& origin, std::string_view packet) {
    Exchange& exchange = open_.emplace_back();  // filled in place: an entry is moved once, into the journal
    exchange.start = std::chrono::steady_clock::now();
    exchange.journalClears = journal.Clears();
    JournalEntry& entry = exchange.entry;
    entry.time = std::chrono::system_clock::now();
    entry.transport = origin.transport;
    entry.connection = origin.connection;
    entry.peer = std::string(origin.peer);
    ReadRequest(origin.transport, packet, entry);

    Start start{++lastExchange_, std::nullopt};
    if (!faults.Empty()) {
        const std::string_view mnemonic = std::string_view(entry.request).substr(0, kMnemonicLength);
        if (const auto rule = faults.Take(FaultMoment::Before, origin.transport, mnemonic)) {
            entry.fault = ActionName(rule->action);
            start.replacement = Apply(*rule, entry, {});
            Expect(exchange, *start.replacement);
        }
    }
    exchange.id = start.exchange;
    return start;
}

Delivery ControlPlane::After(std::uint64_t id, std::string replyBytes) {
    Exchange* found = Find(id);
    if (found == nullptr) return {Delivery::Kind::Send, std::move(replyBytes), 0};
    Exchange& exchange = *found;
    // The module has answered: its tokens are issued, whatever the delivery makes of the reply.
    if (Metrics::IssuesTokens(exchange.entry.request))
        metrics.RecordIssued(exchange.entry.request, ReplyText(replyBytes));
    const std::string_view mnemonic = std::string_view(exchange.entry.request).substr(0, kMnemonicLength);
    std::optional<FaultRule> rule;
    if (!faults.Empty()) rule = faults.Take(FaultMoment::After, exchange.entry.transport, mnemonic);
    Delivery delivery;
    if (rule) {
        exchange.entry.fault = ActionName(rule->action);
        delivery = Apply(*rule, exchange.entry, std::move(replyBytes));
    } else {
        delivery = {Delivery::Kind::Send, std::move(replyBytes), 0};
    }
    Expect(exchange, delivery);
    return delivery;
}

void ControlPlane::Delivered(std::uint64_t id, bool reached) {
    Exchange* found = Find(id);
    if (found == nullptr) return;
    JournalEntry& entry = found->entry;
    if (!reached || !found->replying) {
        entry.reply.reset();
        entry.replyBytes = 0;
    }
    entry.micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - found->start).count();
    metrics.Record(entry.request, entry.reply, entry.micros, entry.fault);
    // Taken up before the journal was emptied (reset, DELETE /journal): it belongs to what was cleared.
    const bool journaled = found->journalClears == journal.Clears();
    const std::string request = journaled && journalListener_ ? entry.request : std::string();
    const std::uint64_t sequence = journaled ? journal.Append(std::move(entry)) : 0;
    open_.erase(open_.begin() + (found - open_.data()));
    if (journaled && journalListener_) journalListener_(sequence, request);
}

}  // namespace zub6::control
