// Cuts a byte stream into packets: a start pattern (with wildcard positions), then everything up to
// the first CR after the pattern. A packet not completed within the time-out is dropped.
// Qt-free: the port adapter feeds the bytes with the time they arrived.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub6 {

struct MatcherSettings {
    // One entry per start position: a byte to compare exactly, or empty for "any byte".
    std::vector<std::optional<std::uint8_t>> startPattern;
    std::int64_t timeoutMs = 0;

    static MatcherSettings Serial();  // any, any, "?"; 2000 ticks of 1/18.2 s
    static MatcherSettings Tcp();     // ED F1 2B and eight wildcards; 100 ticks
};

class PacketMatcher {
public:
    explicit PacketMatcher(MatcherSettings settings);

    // Feeds bytes that arrived at nowMs (a monotonic time in milliseconds); returns the packets
    // completed by them, each from its start pattern through its CR. While disabled, bytes are ignored.
    std::vector<std::string> Feed(std::string_view bytes, std::int64_t nowMs);
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    // Forgets a partial packet (and any bytes seen so far).
    void Reset();

private:
    MatcherSettings settings_;
    bool enabled_ = false;
    std::string pending_;      // bytes of the packet being collected (start pattern matched or partial)
    std::int64_t startedMs_ = 0;
};

}  // namespace zub6
