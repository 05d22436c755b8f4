/*
 * Splits timed byte input into packets: bytes go through TakeStartByte until the start pattern is
 * complete, then Feed appends everything up to the next CR and hands the packet out. pending_,
 * startedMs_ and collecting_ carry a partial packet from one Feed to the next. Reset clears them
 * after each packet, an overflow or a time-out.
 */
#include "link/PacketMatcher.h"

#include <algorithm>
#include <utility>

namespace zub6 {

// Multiplies before dividing so the fraction is not lost early: 2000 ticks gives 20000000 / 182,
// not 2000 / 182 = 10 scaled up.
std::int64_t TicksToMilliseconds(std::int64_t ticks) { return ticks * 10000 / 182; }

MatcherSettings MatcherSettings::Serial() {
    return MatcherSettings{{std::nullopt, std::nullopt, std::uint8_t{'?'}}, TicksToMilliseconds(2000)};
}

MatcherSettings MatcherSettings::Tcp() {
    MatcherSettings settings{{std::uint8_t{0xED}, std::uint8_t{0xF1}, std::uint8_t{0x2B}}, TicksToMilliseconds(100)};
    // resize fills the new entries with empty optionals, so positions 3 to 10 are wildcards.
    settings.startPattern.resize(11);  // mode, reserved and the first tag or text bytes: any value
    return settings;
}

PacketMatcher::PacketMatcher(MatcherSettings settings) : settings_(std::move(settings)) {}

void PacketMatcher::SetEnabled(bool enabled) {
    if (!enabled) Reset();
    enabled_ = enabled;
}

void PacketMatcher::Reset() {
    pending_.clear();
    arrivals_.clear();
    collecting_ = false;
}

// Adds a byte to a partial start pattern; drops leading bytes until what is left can still begin it.
void PacketMatcher::TakeStartByte(char byte, std::int64_t nowMs) {
    pending_.push_back(byte);
    arrivals_.push_back(nowMs);
    std::size_t drop = 0;
    while (drop < pending_.size()) {
        bool matches = true;
        // Example with the serial pattern (any, any, '?'): pending "ABX" fails at X, so one byte
        // is dropped and "BX" is kept, timed from B's arrival.
        for (std::size_t i = drop; i < pending_.size() && matches; ++i) {
            const auto& expected = settings_.startPattern[i - drop];
            matches = !expected || static_cast<std::uint8_t>(pending_[i]) == *expected;
        }
        if (matches) break;
        ++drop;
    }
    // drop may reach the full size, leaving nothing held and startedMs_ unchanged.
    pending_.erase(0, drop);
    arrivals_.erase(arrivals_.begin(), arrivals_.begin() + static_cast<std::ptrdiff_t>(drop));
    if (!arrivals_.empty()) startedMs_ = arrivals_.front();
    if (pending_.size() == settings_.startPattern.size()) {
        collecting_ = true;
        arrivals_.clear();
    }
}

std::vector<std::string> PacketMatcher::Feed(std::string_view bytes, std::int64_t nowMs) {
    std::vector<std::string> packets;
    if (!enabled_) return packets;
    if (!pending_.empty() && nowMs - startedMs_ > settings_.timeoutMs) Reset();

    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (!collecting_ && settings_.startPattern.empty()) {
            collecting_ = true;
            startedMs_ = nowMs;
        }
        if (!collecting_) {
            TakeStartByte(bytes[pos++], nowMs);
            continue;
        }
        const std::size_t cr = bytes.find('\r', pos);
        const std::size_t end = cr == std::string_view::npos ? bytes.size() : cr + 1;
        // min keeps the subtraction from wrapping below zero.
        const std::size_t room = settings_.maxPacketBytes - std::min(pending_.size(), settings_.maxPacketBytes);
        if (end - pos > room) {
            // Skips the bytes that would fit plus the one that overflows. Because end - pos >
            // room, this never passes end.
            pos += room + 1;
            Reset();
            continue;
        }
        pending_.append(bytes.substr(pos, end - pos));
        pos = end;
        if (cr == std::string_view::npos) break;
        // Reset after the move empties pending_ and clears collecting_, so the next byte starts a
        // new pattern.
        packets.push_back(std::move(pending_));
        Reset();
    }
    return packets;
}

}  // namespace zub6
