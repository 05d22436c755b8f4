// The POS exchanges as they happened, oldest first: the newest kept within a count and a byte budget,
// whichever binds first. Sequence numbers go on rising across Clear, so "everything after N" keeps its
// meaning for a test that waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Request.h"

namespace zub6::control {

struct JournalEntry {
    std::uint64_t sequence = 0;                    // given by Append, from 1
    std::chrono::system_clock::time_point time{};  // when the request was taken up
    Transport transport = Transport::Tcp;
    std::uint64_t connection = 0;  // TCP connection number; 0 on the serial line
    std::string peer{};
    int mode = -1;                       // TCP header mode (0 or 1); -1 on serial or when unreadable
    std::string tag{};                   // TCP mode 1: the four tag bytes
    std::string request{};               // the command text (the packet without header and CR when unreadable)
    std::optional<std::string> reply{};  // the reply text as the POS got it; empty when nothing was sent
    std::size_t replyBytes = 0;          // how many bytes the POS got
    std::string fault{};                 // the fault action applied, "" for none
    std::int64_t micros = 0;             // from taking up the request to the reply's delivery
    std::string checkSent{};             // bad-check: the four check characters the POS got in place of the right ones
};

// The two digits after the reply's mnemonic ("00", "21"); none when nothing was sent or they are not digits.
std::optional<std::string> ReplyStatus(const std::optional<std::string>& reply);

// Which entries a query asks for; every part given must hold.
struct JournalFilter {
    std::uint64_t since = 0;                    // sequence numbers above this
    std::string mnemonic{};                     // the request begins with it; "" for any
    std::optional<std::uint64_t> connection{};  // the connection number (0: the serial line)
    std::optional<Transport> transport{};
    std::optional<std::string> status{};  // the reply's status digits: an entry without a reply has none
    std::optional<std::string> fault{};   // the action name, or "none" for an exchange no rule touched

    bool Matches(const JournalEntry& entry) const;
};

// UTC, ISO 8601 with milliseconds: "2026-12-13T06:40:00.123Z". Formed when shown, not when recorded.
std::string UtcTimeText(std::chrono::system_clock::time_point time);

// The bytes the journal may hold, counted as EntryBytes does. Ordinary exchanges take about 400 bytes,
// so the count (10,000 by default) binds first for them; requests near the packet limit meet this.
inline constexpr std::size_t kJournalByteBudget = std::size_t{16} << 20;

class Journal {
public:
    explicit Journal(std::size_t capacity, std::size_t byteBudget = kJournalByteBudget)
        : capacity_(capacity), byteBudget_(byteBudget) {}

    // What an entry counts against the budget: its texts (request, reply, peer, tag, fault, checkSent) and its
    // fixed part.
    static std::size_t EntryBytes(const JournalEntry& entry);

    // Numbers the entry and keeps it; the oldest go while the journal is over its count or its bytes
    // (the newest entry stays, even alone above the budget).
    std::uint64_t Append(JournalEntry entry);
    // The entries the filter matches, oldest first, at most `limit`.
    std::vector<JournalEntry> After(const JournalFilter& filter, std::size_t limit) const;
    // Entries with a sequence above `since`, of the mnemonic if one is given ("" for all), at most `limit`.
    std::vector<JournalEntry> After(std::uint64_t since, std::string_view mnemonic, std::size_t limit) const {
        JournalFilter filter;
        filter.since = since;
        filter.mnemonic = std::string(mnemonic);
        return After(filter, limit);
    }
    // How many entries the filter matches.
    std::size_t Count(const JournalFilter& filter) const;
    // The newest entry kept, if any.
    const JournalEntry* Newest() const { return entries_.empty() ? nullptr : &entries_.back(); }
    void Clear();
    std::uint64_t LastSequence() const { return lastSequence_; }
    std::size_t Size() const { return entries_.size(); }
    std::size_t Bytes() const { return bytes_; }
    // How often the journal was cleared: an exchange taken up before a clear stays out of the journal.
    std::uint64_t Clears() const { return clears_; }

private:
    // The first entry with a sequence above `since`: sequence numbers are consecutive within the deque.
    std::deque<JournalEntry>::const_iterator FirstAfter(std::uint64_t since) const;

    std::size_t capacity_;
    std::size_t byteBudget_;
    std::deque<JournalEntry> entries_;
    std::size_t bytes_ = 0;
    std::uint64_t lastSequence_ = 0;
    std::uint64_t clears_ = 0;
};

}  // namespace zub6::control
