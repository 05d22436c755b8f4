// The POS exchanges as they happened, oldest first, the newest `capacity` kept. Sequence numbers go on
// rising across Clear, so "everything after N" keeps its meaning for a test that waits.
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
};

// UTC, ISO 8601 with milliseconds: "2026-12-13T06:40:00.123Z". Formed when shown, not when recorded.
std::string UtcTimeText(std::chrono::system_clock::time_point time);

class Journal {
public:
    explicit Journal(std::size_t capacity) : capacity_(capacity) {}

    // Numbers the entry and keeps it; the oldest goes when the journal is full.
    std::uint64_t Append(JournalEntry entry);
    // Entries with a sequence above `since`, of the mnemonic if one is given ("" for all), at most `limit`.
    std::vector<JournalEntry> After(std::uint64_t since, std::string_view mnemonic, std::size_t limit) const;
    void Clear() { entries_.clear(); }
    std::uint64_t LastSequence() const { return lastSequence_; }
    std::size_t Size() const { return entries_.size(); }

private:
    std::size_t capacity_;
    std::deque<JournalEntry> entries_;
    std::uint64_t lastSequence_ = 0;
};

}  // namespace zub6::control
