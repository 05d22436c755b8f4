#include "control/Journal.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace zub6::control {

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

std::size_t Journal::EntryBytes(const JournalEntry& entry) {
    return sizeof(JournalEntry) + entry.request.size() + (entry.reply ? entry.reply->size() : 0) + entry.peer.size() +
           entry.tag.size() + entry.fault.size();
}

std::uint64_t Journal::Append(JournalEntry entry) {
    entry.sequence = ++lastSequence_;
    if (capacity_ == 0) return entry.sequence;
    bytes_ += EntryBytes(entry);
    entries_.push_back(std::move(entry));
    while (entries_.size() > 1 && (entries_.size() > capacity_ || bytes_ > byteBudget_)) {
        bytes_ -= EntryBytes(entries_.front());
        entries_.pop_front();
    }
    return lastSequence_;
}

void Journal::Clear() {
    entries_.clear();
    bytes_ = 0;
    ++clears_;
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
