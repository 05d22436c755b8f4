#include "control/ControlPlane.h"

#include <algorithm>

#include "control/ReplyDamage.h"
#include "link/Framing.h"

namespace zub6::control {
namespace {

std::string_view WithoutCr(std::string_view packet) {
    return !packet.empty() && packet.back() == '\r' ? packet.substr(0, packet.size() - 1) : packet;
}

// The request as the journal shows it: the command text, or what stands where it would be.
void ReadRequest(const Packet& packet, JournalEntry& entry) {
    if (const auto& parts = packet.parts) {
        if (packet.transport == Transport::Tcp) {
            entry.mode = parts->mode;
            entry.tag = std::string(parts->tag);
        }
        entry.request = std::string(parts->text);
        return;
    }
    const std::string_view body = WithoutCr(packet.bytes);
    const std::size_t header =
        packet.transport == Transport::Tcp ? TcpRequestHeaderLength(TcpPacketMode(packet.bytes)) : 0;
    entry.request = std::string(body.substr(std::min(body.size(), header)));
}

// What the fault rules match: the exchange as the journal shows it.
ExchangeFacts FactsOf(const JournalEntry& entry) {
    return {entry.transport, entry.connection, entry.peer, entry.tag, entry.request};
}

}  // namespace

ControlPlane::Outcome ControlPlane::Apply(const FaultRule& rule, const Reply& reply, std::int64_t delayMs) {
    Delivery delivery{Delivery::Kind::Send, reply.bytes, 0, {}};
    switch (rule.action) {
        case FaultAction::Delay:
            delivery.delayMs = static_cast<int>(delayMs);
            break;
        case FaultAction::Drop:
            return {{Delivery::Kind::Close, {}, 0, {}}, {}};
        case FaultAction::Silence:
            return {{Delivery::Kind::Nothing, {}, 0, {}}, {}};
        case FaultAction::Reset:
            return {{Delivery::Kind::Reset, {}, 0, {}}, {}};
        case FaultAction::Reply:
            return {{Delivery::Kind::Send, FrameReply(reply.framing, rule.reply), 0, {}}, rule.reply};
        case FaultAction::BadCheck:
            delivery.bytes = WithWrongCheck(reply.bytes);
            break;
        case FaultAction::Partial: {
            std::string half = FirstHalf(reply.bytes);
            std::string text = TextWithin(reply, half.size());
            return {{Delivery::Kind::Close, std::move(half), 0, {}}, std::move(text)};
        }
        case FaultAction::Slice:
            delivery.pacing = Pacing::Slices(static_cast<std::size_t>(rule.bytes), rule.intervalMs);
            break;
        case FaultAction::Slow:
            delivery.pacing = Pacing::Rate(rule.bytesPerSecond);
            break;
    }
    return {std::move(delivery), reply.text};
}

void ControlPlane::Expect(Exchange& exchange, const Delivery& delivery, std::string text) {
    exchange.replying = delivery.kind != Delivery::Kind::Nothing && !delivery.bytes.empty();
    if (!exchange.replying) return;
    exchange.entry.reply = std::move(text);
    exchange.entry.replyBytes = delivery.bytes.size();
}

ControlPlane::Exchange* ControlPlane::Find(std::uint64_t id) {
    // Nearly always the newest: only delayed replies keep older ones open.
    const auto it = std::find_if(open_.rbegin(), open_.rend(), [id](const Exchange& e) { return e.id == id; });
    return it == open_.rend() ? nullptr : &*it;
}

ExchangeHook::Start ControlPlane::Before(const ExchangeOrigin& origin, const Packet& packet) {
    Exchange& exchange = open_.emplace_back();  // filled in place: an entry is moved once, into the journal
    exchange.start = std::chrono::steady_clock::now();
    exchange.journalClears = journal.Clears();
    JournalEntry& entry = exchange.entry;
    entry.time = std::chrono::system_clock::now();
    entry.transport = origin.transport;
    entry.connection = origin.connection;
    entry.peer = std::string(origin.peer);
    ReadRequest(packet, entry);

    Start start{++lastExchange_, std::nullopt};
    if (!faults.Empty()) {
        if (const auto rule = faults.Take(FaultMoment::Before, FactsOf(entry))) {
            entry.fault = ActionName(rule->action);
            Outcome outcome = Apply(*rule, Reply{{}, CommandReplyFraming(packet), {}}, faults.DelayMs(*rule));
            Expect(exchange, outcome.delivery, std::move(outcome.text));
            start.replacement = std::move(outcome.delivery);
        }
    }
    exchange.id = start.exchange;
    return start;
}

Delivery ControlPlane::After(std::uint64_t id, const Reply& reply) {
    Exchange* found = Find(id);
    if (found == nullptr) return {Delivery::Kind::Send, reply.bytes, 0, {}};
    Exchange& exchange = *found;
    // The module has answered: its tokens are issued, whatever the delivery makes of the reply.
    if (Metrics::IssuesTokens(exchange.entry.request)) metrics.RecordIssued(exchange.entry.request, reply.text);
    std::optional<FaultRule> rule;
    if (!faults.Empty()) rule = faults.Take(FaultMoment::After, FactsOf(exchange.entry));
    if (!rule) {
        // The reply as it is. No Outcome built in place here: GCC 12 at -O3 takes the string inside its
        // nested braces for possibly uninitialized (a false -Wmaybe-uninitialized), which the project's
        // -Werror builds refuse.
        Delivery delivery{Delivery::Kind::Send, reply.bytes, 0, {}};
        Expect(exchange, delivery, reply.text);
        return delivery;
    }
    exchange.entry.fault = ActionName(rule->action);
    exchange.replyHeader = ReplyHeaderLength(reply.framing);
    Outcome outcome = Apply(*rule, reply, faults.DelayMs(*rule));
    Expect(exchange, outcome.delivery, std::move(outcome.text));
    // The journal shows the wrong check value as the POS got it.
    if (rule->action == FaultAction::BadCheck) exchange.entry.checkSent = CheckDigitsOf(outcome.delivery.bytes);
    return std::move(outcome.delivery);
}

void ControlPlane::DeliveredPart(std::uint64_t id, std::size_t sent) {
    Exchange* found = Find(id);
    if (found == nullptr) return;
    JournalEntry& entry = found->entry;
    // The journal shows the part of the reply's text within what went out.
    if (found->replying && entry.reply && sent > 0 && sent < entry.replyBytes) {
        const std::size_t header = found->replyHeader;
        entry.reply = entry.reply->substr(0, sent > header ? std::min(sent - header, entry.reply->size()) : 0);
        entry.replyBytes = sent;
        Delivered(id, true);
        return;
    }
    Delivered(id, false);
}

void ControlPlane::Delivered(std::uint64_t id, bool reached) {
    Exchange* found = Find(id);
    if (found == nullptr) return;
    JournalEntry& entry = found->entry;
    if (!reached || !found->replying) {
        entry.reply.reset();
        entry.replyBytes = 0;
        entry.checkSent.clear();
    }
    entry.micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - found->start).count();
    metrics.Record(entry.request, entry.reply, entry.micros, entry.fault);
    // Taken up before the journal was emptied (reset, DELETE /journal): it belongs to what was cleared.
    const bool journaled = found->journalClears == journal.Clears();
    if (journaled) journal.Append(std::move(entry));
    open_.erase(open_.begin() + (found - open_.data()));
    // The entry as kept (a journal of no entries keeps none, and nobody could ask for it).
    if (journaled && journalListener_ && journal.Newest() != nullptr) journalListener_(*journal.Newest());
}

}  // namespace zub6::control
