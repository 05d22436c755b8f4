// The fault rules a test bench sets: which POS exchanges they catch (mnemonic, transport, connection, peer,
// tag, the request's text), what they do to the exchange, before the command runs or after, after how
// many matching exchanges, how often and with what probability. Rules are tried in the order they were
// added: the first that matches and fires applies; a rule whose times are spent goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "control/RequestPattern.h"
#include "core/Request.h"

namespace zub6::control {

enum class FaultAction { Delay, Drop, Silence, Reply, BadCheck, Partial, Reset, Slice, Slow };
enum class FaultMoment { Before, After };
enum class TransportMatch { Any, Tcp, Serial };

// Predicates on the request's text (as the journal shows it); all that are given must hold.
struct RequestMatch {
    std::optional<std::string> equals;
    std::optional<std::string> startsWith;
    std::optional<std::string> contains;
    std::shared_ptr<const RequestPattern> matches;  // compiled when the rule was read
    bool Any() const { return equals || startsWith || contains || matches; }
};

struct FaultRule {
    std::uint64_t id = 0;        // given by Add
    std::string mnemonic = "*";  // a command of the command tables, or "*" for every command
    TransportMatch transport = TransportMatch::Any;
    std::optional<std::uint64_t> connection;  // the journal's connection number (0: the serial line)
    std::optional<std::string> peer;          // the peer's address as the journal shows it
    std::optional<std::string> tag;           // the four tag bytes of a TCP mode 1 header
    RequestMatch request;
    std::int64_t skip = 0;  // matching exchanges still to let pass before the rule applies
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

// The longest text a request predicate takes: a packet holds at most 8192 bytes.
inline constexpr std::size_t kMaxRequestPredicate = 8192;

// What a rule is matched against: one exchange as the journal shows it.
struct ExchangeFacts {
    Transport transport = Transport::Tcp;
    std::uint64_t connection = 0;
    std::string_view peer;
    std::string_view tag;      // the four tag bytes; empty when the header has none
    std::string_view request;  // the command text; its first five characters are the mnemonic
};

// Rules kept at once: every exchange is matched against each of them, so they cannot grow without end.
inline constexpr std::size_t kMaxFaultRules = 1000;

class FaultRules {
public:
    // Why Add refused a rule.
    static constexpr std::string_view kFullProblem = "faults: at most 1000 rules at once; delete some first";

    // A number in [0, 1) for each probability draw while no seed is set; tests that use probabilities
    // other than 0 and 1 hand in their own.
    using Draw = std::function<double()>;
    FaultRules();
    explicit FaultRules(Draw draw);

    // Keeps a rule (RuleProblem must be empty) and returns its id; empty when kMaxFaultRules are kept.
    [[nodiscard]] std::optional<std::uint64_t> Add(FaultRule rule);
    bool Remove(std::uint64_t id);
    // Forgets the rules and the seed: draws are unseeded again.
    void Clear();
    const std::vector<FaultRule>& All() const { return rules_; }
    bool Empty() const { return rules_.empty(); }

    // From now on every draw comes from a generator started from the seed: the same seed and the same
    // exchanges give the same draws.
    void Seed(std::uint64_t seed);
    std::optional<std::uint64_t> SeedValue() const { return seed_; }
    // The next number in [0, 1) of the rules' one source of chance, seeded or not: the probability draws
    // and any other draw a fault makes.
    double DrawUnit();

    // The rule that applies to this exchange at this moment, if any: counted, and removed once spent.
    std::optional<FaultRule> Take(FaultMoment when, const ExchangeFacts& exchange);
    // The same for an exchange known by its transport and mnemonic alone.
    std::optional<FaultRule> Take(FaultMoment when, Transport transport, std::string_view mnemonic) {
        return Take(when, ExchangeFacts{transport, 0, {}, {}, mnemonic});
    }
    // How long a delay rule holds this reply: delayMs, or with jitter a whole number of milliseconds drawn
    // uniformly from [delayMs - jitterMs, delayMs + jitterMs] from the same draws as the probabilities.
    std::int64_t DelayMs(const FaultRule& rule);

private:
    std::vector<FaultRule> rules_;
    std::uint64_t lastId_ = 0;
    Draw unseeded_;  // a test's own draws; empty: the generator, started from the system's entropy
    std::mt19937_64 generator_;
    std::optional<std::uint64_t> seed_;
};

}  // namespace zub6::control
