// Counts of what the POS exchanges did, in the Prometheus text format: commands by mnemonic (those of
// the command tables; "other" for the rest) and reply status, a reply-time histogram, tokens issued by
// class, faults applied by action; the gauges (open connections, counter value) are read by the caller
// when the text is made.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zub6::control {

struct Gauges {
    std::size_t openConnections = 0;
    std::optional<std::int64_t> counter;  // empty when the stored value is not a number
};

class Metrics {
public:
    // One exchange: the request text, the reply text the POS got (empty: none), the time it took and
    // the fault applied ("" for none).
    void Record(std::string_view request, const std::optional<std::string>& reply, std::int64_t micros,
                std::string_view fault);
    // Whether the request's command issues tokens (the only ones RecordIssued counts).
    static bool IssuesTokens(std::string_view request);
    // The module's own reply text to the request, before any fault: its tokens count as issued when it
    // answered success, whether or not the POS receives them.
    void RecordIssued(std::string_view request, std::string_view replyText);
    void Clear() { *this = Metrics(); }
    std::string Text(const Gauges& gauges) const;

    // Upper bounds of the reply-time buckets, in seconds.
    static constexpr std::array<double, 12> kBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                     0.05,   0.1,   0.25,   0.5,   1.0,  5.0};

private:
    std::map<std::pair<std::string, std::string>, std::uint64_t> commands_;  // (mnemonic, status)
    std::array<std::uint64_t, kBuckets.size()> buckets_{};                   // counts per bucket, not yet cumulative
    std::uint64_t replies_ = 0;
    double replySeconds_ = 0;
    std::map<int, std::uint64_t> tokens_;          // by token class
    std::map<std::string, std::uint64_t> faults_;  // by action
};

}  // namespace zub6::control
