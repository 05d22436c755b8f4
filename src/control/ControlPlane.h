// The control plane's logic behind the exchange hook: every POS exchange is matched against the fault
// rules before and after its command runs, delivered as they say, then journaled and counted. The
// HTTP adapter reads and changes the journal, the rules and the metrics; it is told of each new entry.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "control/FaultRules.h"
#include "control/Journal.h"
#include "control/Metrics.h"
#include "link/ExchangeHook.h"

namespace zub6::control {

class ControlPlane final : public ExchangeHook {
public:
    explicit ControlPlane(std::size_t journalSize, std::size_t journalBytes = kJournalByteBudget)
        : journal(journalSize, journalBytes) {}

    Journal journal;
    FaultRules faults;
    Metrics metrics;

    // Called with each new journal entry as kept (the adapter answers the requests waiting for one).
    using JournalListener = std::function<void(const JournalEntry& entry)>;
    void SetJournalListener(JournalListener listener) { journalListener_ = std::move(listener); }

    // ExchangeHook
    Start Before(const ExchangeOrigin& origin, const Packet& packet) override;
    Delivery After(std::uint64_t exchange, const Reply& reply) override;
    void Delivered(std::uint64_t exchange, bool reached) override;
    void DeliveredPart(std::uint64_t exchange, std::size_t sent) override;

    // Exchanges taken up whose reply has not been delivered yet (a delay holds them; the port driver gives
    // a held one up when its connection closes, so there are at most as many as open connections).
    std::size_t OpenExchanges() const { return open_.size(); }

private:
    struct Exchange {
        std::uint64_t id = 0;
        JournalEntry entry;
        std::chrono::steady_clock::time_point start;
        std::uint64_t journalClears = 0;  // the journal's Clears() when taken up
        bool replying = false;            // bytes are on their way to the POS; their text is entry.reply
        std::size_t replyHeader = 0;      // bytes ahead of the reply's text, for a reply cut short
    };
    // A delivery and the reply text it carries to the POS.
    struct Outcome {
        Delivery delivery;
        std::string text;
    };
    // Notes what the delivery carries to the POS, for the journal once it has gone.
    static void Expect(Exchange& exchange, const Delivery& delivery, std::string text);
    // What a rule makes of the module's reply; before the command, of an empty reply framed as the
    // command's would be (a substitute text is framed as the reply it stands for). A delay holds it delayMs.
    static Outcome Apply(const FaultRule& rule, const Reply& reply, std::int64_t delayMs);

    Exchange* Find(std::uint64_t id);

    std::vector<Exchange> open_;
    std::uint64_t lastExchange_ = 0;
    JournalListener journalListener_;
};

}  // namespace zub6::control
