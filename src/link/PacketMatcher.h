// Cuts a byte stream into packets: a start pattern (with wildcard positions), then everything up to
// the first CR after the pattern. A packet not completed within the time-out, or longer than any command
// can be, is dropped.
// Qt-free: the port adapter feeds the bytes with the time they arrived.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub6 {

// The longest packet kept, CR included: well above the longest command (a key record with its slot,
// an echo of 512 bytes), small enough that a peer sending without CR cannot make the module hold more.
inline constexpr std::size_t kMaxPacketBytes = 8192;

struct MatcherSettings {
    // One entry per start position: a byte to compare exactly, or empty for "any byte".
    std::vector<std::optional<std::uint8_t>> startPattern;
    std::int64_t timeoutMs = 0;
    std::size_t maxPacketBytes = kMaxPacketBytes;

    static MatcherSettings Serial();  // any, any, "?"; 2000 ticks of 1/18.2 s
    static MatcherSettings Tcp();     // ED F1 2B and eight wildcards; 100 ticks
};

// Whole milliseconds of a time-out in ticks of 1/18.2 s, rounded down. A packet is dropped when more
// than this many milliseconds have passed, which for whole milliseconds is exactly "later than the
// tick time-out" (2000 ticks: 109890 ms; 100 ticks: 5494 ms).
std::int64_t TicksToMilliseconds(std::int64_t ticks);

class PacketMatcher {
public:
    explicit PacketMatcher(MatcherSettings settings);

    // Feeds bytes that arrived at nowMs (a monotonic time in milliseconds); returns the packets
    // completed by them, each from its start pattern through its CR. While disabled, bytes are ignored.
    // Bytes that cannot begin a start pattern are discarded. A packet (or start pattern) whose first
    // byte arrived more than the time-out before nowMs is dropped before the new bytes are looked at.
    // A packet that would grow past maxPacketBytes is dropped together with the byte that overflowed
    // it; the bytes after that are looked at for a new start pattern.
    // Every packet of one feed is returned at once: a caller that discards its input buffers while
    // handling the first one must drop the rest itself.
    std::vector<std::string> Feed(std::string_view bytes, std::int64_t nowMs);
    // Switching off also forgets a partial packet: recognition starts afresh when switched on.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    // Bytes of an unfinished packet (or start pattern) are held: the next bytes belong to it.
    bool MidPacket() const { return !pending_.empty(); }
    // Forgets a partial packet (and any bytes seen so far).
    void Reset();

private:
    void TakeStartByte(char byte, std::int64_t nowMs);

    MatcherSettings settings_;
    bool enabled_ = false;
    std::string pending_;  // bytes of the packet being collected (start pattern matched or partial)
    std::int64_t startedMs_ = 0;
    bool collecting_ = false;  // the whole start pattern is in pending_; waiting for the CR
    // Arrival time of each byte of a partial start pattern, so that dropping its first bytes keeps the
    // time-out counted from the byte that now begins it.
    std::vector<std::int64_t> arrivals_;
};

}  // namespace zub6
