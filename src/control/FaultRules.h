// The fault rules a test bench sets: which POS commands they catch (mnemonic, transport), what they do
// to the exchange, before the command runs or after, how often and with what probability. The first
// rule that matches and fires applies; a rule whose times are spent goes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Request.h"

namespace zub6::control {

enum class FaultAction { Delay, Drop, Silence, Reply, BadCheck, Partial, Reset, Slice, Slow };
enum class FaultMoment { Before, After };
enum class TransportMatch { Any, Tcp, Serial };

struct FaultRule {
    std::uint64_t id = 0;        // given by Add
    std::string mnemonic = "*";  // five characters, or "*" for every command
    TransportMatch transport = TransportMatch::Any;
    FaultAction action = FaultAction::Drop;
    FaultMoment when = FaultMoment::After;
    std::optional<std::int64_t> times = 1;  // how often it still applies; empty: until deleted
    double probability = 1.0;               // chance that a matching exchange is faulted
    std::int64_t delayMs = 0;               // Delay: how long the reply is held
    std::int64_t jitterMs = 0;              // Delay: drawn uniformly within delayMs +- jitterMs
    std::int64_t bytes = 0;                 // Slice: the size of each piece
    std::int64_t intervalMs = 0;            // Slice: the time between two pieces
    std::int64_t bytesPerSecond = 0;        // Slow: the rate of the reply
    std::string reply;                      // Reply: the text sent instead (framed with its check value)
    std::uint64_t applied = 0;              // how often it has applied so far
};

// Names and values as the control plane's clients write them.
std::string_view ActionName(FaultAction action);
std::optional<FaultAction> ActionNamed(std::string_view name);
std::string_view MomentName(FaultMoment when);
std::optional<FaultMoment> MomentNamed(std::string_view name);
std::string_view TransportMatchName(TransportMatch transport);
std::optional<TransportMatch> TransportMatchNamed(std::string_view name);

// What is wrong with a rule, naming the field; empty when it can be added.
std::string RuleProblem(const FaultRule& rule);

// The bounds of the rules' numbers.
inline constexpr std::int64_t kLongestDelayMs = 600'000;  // with its jitter; longer than a POS would wait
inline constexpr std::int64_t kLargestPiece = 65'536;     // more than any reply: one piece, the whole
inline constexpr std::int64_t kLongestIntervalMs = 60'000;
inline constexpr std::int64_t kFastestRate = 1'000'000;  // bytes a second

// Rules kept at once: every exchange is matched against each of them, so they cannot grow without end.
inline constexpr std::size_t kMaxFaultRules = 1000;

class FaultRules {
public:
    // Why Add refused a rule.
    static constexpr std::string_view kFullProblem = "faults: at most 1000 rules at once; delete some first";

    // A number in [0, 1) for each probability draw; tests that use probabilities other than 0 and 1
    // hand in their own.
    using Draw = std::function<double()>;
    FaultRules();
    explicit FaultRules(Draw draw) : draw_(std::move(draw)) {}

    // Keeps a rule (RuleProblem must be empty) and returns its id; empty when kMaxFaultRules are kept.
    [[nodiscard]] std::optional<std::uint64_t> Add(FaultRule rule);
    bool Remove(std::uint64_t id);
    void Clear() { rules_.clear(); }
    const std::vector<FaultRule>& All() const { return rules_; }
    bool Empty() const { return rules_.empty(); }

    // The rule that applies to this exchange at this moment, if any: counted, and removed once spent.
    std::optional<FaultRule> Take(FaultMoment when, Transport transport, std::string_view mnemonic);
    // How long a delay rule holds this reply: delayMs, or with jitter a whole number of milliseconds drawn
    // uniformly from [delayMs - jitterMs, delayMs + jitterMs] from the same draws as the probabilities.
    std::int64_t DelayMs(const FaultRule& rule);

private:
    std::vector<FaultRule> rules_;
    std::uint64_t lastId_ = 0;
    Draw draw_;
};

}  // namespace zub6::control
