#include "control/Journal.h"

#include <algorithm>

namespace zub6::control {

std::uint64_t Journal::Append(JournalEntry entry) {
    entry.sequence = ++lastSequence_;
    if (capacity_ == 0) return entry.sequence;
    if (entries_.size() == capacity_) entries_.pop_front();
    entries_.push_back(std::move(entry));
    return lastSequence_;
}

std::vector<JournalEntry> Journal::After(std::uint64_t since, std::string_view mnemonic, std::size_t limit) const {
    std::vector<JournalEntry> out;
    // Sequence numbers are consecutive within the deque: start at the first one above `since`.
    auto it = std::upper_bound(entries_.begin(), entries_.end(), since,
                               [](std::uint64_t s, const JournalEntry& e) { return s < e.sequence; });
    for (; it != entries_.end() && out.size() < limit; ++it) {
        if (mnemonic.empty() || it->request.substr(0, mnemonic.size()) == mnemonic) out.push_back(*it);
    }
    return out;
}

}  // namespace zub6::control
