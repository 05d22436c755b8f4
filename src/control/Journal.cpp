/*
 * Formats entry times as UTC text, reads a reply's status digits, tests entries against a query
 * filter, and keeps the journal's deque within both its count and its byte budget. Append numbers
 * every entry and then trims the oldest. After and Count both start at the first entry past the
 * filter's since, found by binary search, which relies on the sequences in the deque rising.
 */
#include "control/Journal.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "link/Framing.h"

namespace zub6::control {

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // Only the milliseconds within the second; the whole seconds come from to_time_t.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[80];
    // Example: 06:40:00.123 on 13 December 2026 gives "2026-12-13T06:40:00.123Z"; tm_year counts
    // from 1900 and tm_mon from 0.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

// Example: "SM?VC00..." gives "00"; a reply shorter than seven characters, or with a non-digit in
// either place, has no status.
std::optional<std::string> ReplyStatus(const std::optional<std::string>& reply) {
    if (!reply || reply->size() < kMnemonicLength + 2) return std::nullopt;
    const std::string status = reply->substr(kMnemonicLength, 2);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(status[0]) || !digit(status[1])) return std::nullopt;
    return status;
}

bool JournalFilter::Matches(const JournalEntry& entry) const {
    if (entry.sequence <= since) return false;
    if (!mnemonic.empty() && std::string_view(entry.request).substr(0, mnemonic.size()) != mnemonic) return false;
    if (connection && entry.connection != *connection) return false;
    if (transport && entry.transport != *transport) return false;
    // An entry without a reply gives no status, which never equals a requested status.
    if (status && ReplyStatus(entry.reply) != status) return false;
    if (fault && (entry.fault.empty() ? std::string_view("none") : std::string_view(entry.fault)) != *fault)
        return false;
    return true;
}

std::size_t Journal::EntryBytes(const JournalEntry& entry) {
    // The fixed part counts the struct's size; string capacity beyond the text's length is not
    // counted.
    return sizeof(JournalEntry) + entry.request.size() + (entry.reply ? entry.reply->size() : 0) + entry.peer.size() +
           entry.tag.size() + entry.fault.size() + entry.checkSent.size();
}

std::uint64_t Journal::Append(JournalEntry entry) {
    entry.sequence = ++lastSequence_;
    // With capacity 0 nothing is kept, yet the sequence still advances, so LastSequence stays
    // meaningful.
    if (capacity_ == 0) return entry.sequence;
    bytes_ += EntryBytes(entry);
    entries_.push_back(std::move(entry));
    // The size > 1 condition keeps the newest entry even when it alone exceeds the budget.
    while (entries_.size() > 1 && (entries_.size() > capacity_ || bytes_ > byteBudget_)) {
        bytes_ -= EntryBytes(entries_.front());
        entries_.pop_front();
    }
    return lastSequence_;
}

void Journal::Clear() {
    entries_.clear();
    bytes_ = 0;
    // lastSequence_ is left as it is, so numbers keep rising after a clear.
    ++clears_;
}

std::deque<JournalEntry>::const_iterator Journal::FirstAfter(std::uint64_t since) const {
    return std::upper_bound(entries_.begin(), entries_.end(), since,
                            [](std::uint64_t s, const JournalEntry& e) { return s < e.sequence; });
}

std::vector<JournalEntry> Journal::After(const JournalFilter& filter, std::size_t limit) const {
    std::vector<JournalEntry> out;
    // The limit counts the entries returned, not the entries scanned.
    for (auto it = FirstAfter(filter.since); it != entries_.end() && out.size() < limit; ++it)
        if (filter.Matches(*it)) out.push_back(*it);
    return out;
}

std::size_t Journal::Count(const JournalFilter& filter) const {
    return static_cast<std::size_t>(std::count_if(FirstAfter(filter.since), entries_.end(),
                                                  [&filter](const JournalEntry& e) { return filter.Matches(e); }));
}

}  // namespace zub6::control
