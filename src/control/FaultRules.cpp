/*
 * Gives the fault enums the names clients write, checks a rule's fields before it is added, and
 * keeps the rule list that each exchange is matched against in the order the rules were added.
 * Catches tests one rule against one exchange at one moment. Take walks the list: a catching rule
 * first uses up its skip count, then draws against its probability, then is counted and erased
 * once its times reach zero. One generator serves every probability and jitter draw, so Seed makes
 * a run repeatable. A test's own Draw replaces the generator only while no seed is set.
 */
#include "control/FaultRules.h"

#include <algorithm>
#include <array>
#include <random>
#include <utility>

#include "link/CommandTable.h"
#include "link/Framing.h"

namespace zub6::control {
namespace {

// Linear search for the first pair whose text equals the name exactly, so case matters ("Drop" is
// not "drop"); an unknown name gives nullopt.
template <typename T, std::size_t N>
std::optional<T> Named(const std::array<std::pair<T, std::string_view>, N>& names, std::string_view name) {
    for (const auto& [value, text] : names)
        if (text == name) return value;
    return std::nullopt;
}

// An enum value missing from the table gives an empty view.
template <typename T, std::size_t N>
std::string_view NameOf(const std::array<std::pair<T, std::string_view>, N>& names, T value) {
    for (const auto& [v, text] : names)
        if (v == value) return text;
    return {};
}

// Named and NameOf search these tables in order; each value and each name appears once, so every
// lookup is unambiguous.
constexpr std::array<std::pair<FaultAction, std::string_view>, 9> kActions{{
    {FaultAction::Delay, "delay"},
    {FaultAction::Drop, "drop"},
    {FaultAction::Silence, "silence"},
    {FaultAction::Reply, "reply"},
    {FaultAction::BadCheck, "bad-check"},
    {FaultAction::Partial, "partial"},
    {FaultAction::Reset, "reset"},
    {FaultAction::Slice, "slice"},
    {FaultAction::Slow, "slow"},
}};
constexpr std::array<std::pair<FaultMoment, std::string_view>, 2> kMoments{{
    {FaultMoment::Before, "before"},
    {FaultMoment::After, "after"},
}};
constexpr std::array<std::pair<TransportMatch, std::string_view>, 3> kTransports{{
    {TransportMatch::Any, "any"},
    {TransportMatch::Tcp, "tcp"},
    {TransportMatch::Serial, "serial"},
}};

// kFullProblem spells out 1000 in its text, so changing the cap stops the build until that message
// is changed too.
static_assert(kMaxFaultRules == 1000, "FaultRules::kFullProblem names the cap");

// A number only for its action: the problem when it is given to another, or missing for its own.
std::string OnlyFor(const FaultRule& rule, std::int64_t value, std::string_view field, FaultAction action) {
    // Empty when the field agrees with the action; for example a slice rule with bytes 0 gives
    // "bytes: the slice action needs it", and a drop rule with bytes 512 gives "bytes: only for
    // the slice action".
    const std::string name(ActionName(action));
    if (rule.action == action && value == 0) return std::string(field) + ": the " + name + " action needs it";
    if (rule.action != action && value != 0) return std::string(field) + ": only for the " + name + " action";
    return {};
}

// Longest a rule may let matching exchanges pass.
constexpr std::int64_t kLongestSkip = 1'000'000'000;

// Only the predicates that are given are tested, and all of them must hold; the budget is shared
// with every other rule's pattern for this exchange.
bool RequestHolds(const RequestMatch& match, std::string_view request, RequestPattern::Budget& budget) {
    if (match.equals && request != *match.equals) return false;
    if (match.startsWith && !request.starts_with(*match.startsWith)) return false;
    if (match.contains && request.find(*match.contains) == std::string_view::npos) return false;
    // A pattern that reaches a bound counts as not matching.
    return !match.matches || match.matches->Match(request, budget) == RequestPattern::Outcome::Matched;
}

// The cheap tests first, so that the rules an exchange does not concern cost a comparison or two; the
// request's text last, its regular expression after the plain predicates.
bool Catches(const FaultRule& rule, FaultMoment when, const ExchangeFacts& exchange, RequestPattern::Budget& budget) {
    if (rule.when != when) return false;
    if (rule.transport == TransportMatch::Tcp && exchange.transport != Transport::Tcp) return false;
    if (rule.transport == TransportMatch::Serial && exchange.transport != Transport::Serial) return false;
    if (rule.connection && *rule.connection != exchange.connection) return false;
    // The mnemonic is the request's first five characters; a request shorter than that has a
    // shorter prefix, which never equals a five-character mnemonic.
    if (rule.mnemonic != "*" && rule.mnemonic != exchange.request.substr(0, kMnemonicLength)) return false;
    if (rule.tag && *rule.tag != exchange.tag) return false;
    if (rule.peer && *rule.peer != exchange.peer) return false;
    return !rule.request.Any() || RequestHolds(rule.request, exchange.request, budget);
}

// Comma-separated list for the error message; it is built only when a rule names an unknown
// mnemonic.
std::string KnownMnemonicList() {
    std::string list;
    for (const std::string_view mnemonic : KnownMnemonics()) list += (list.empty() ? "" : ", ") + std::string(mnemonic);
    return list;
}

// A predicate that is absent has no problem; the 8192 in the message is kMaxRequestPredicate.
std::string PredicateProblem(const std::optional<std::string>& text, std::string_view name) {
    if (text && text->size() > kMaxRequestPredicate)
        return "match.request." + std::string(name) + ": at most 8192 characters (a packet's limit)";
    return {};
}

}  // namespace

std::string_view ActionName(FaultAction action) { return NameOf(kActions, action); }
std::optional<FaultAction> ActionNamed(std::string_view name) { return Named(kActions, name); }
std::string_view MomentName(FaultMoment when) { return NameOf(kMoments, when); }
std::optional<FaultMoment> MomentNamed(std::string_view name) { return Named(kMoments, name); }
std::string_view TransportMatchName(TransportMatch transport) { return NameOf(kTransports, transport); }
std::optional<TransportMatch> TransportMatchNamed(std::string_view name) { return Named(kTransports, name); }

// The checks run in a fixed order and only the first problem found is returned, so a client sees
// one field at a time.
std::string RuleProblem(const FaultRule& rule) {
    if (rule.mnemonic != "*" && rule.mnemonic.size() != kMnemonicLength)
        return "match.mnemonic: five characters (\"SM?VC\") or \"*\"";
    if (rule.mnemonic != "*" && !IsKnownMnemonic(rule.mnemonic))
        return "match.mnemonic: no command \"" + rule.mnemonic + "\" (\"*\" or one of " + KnownMnemonicList() + ")";
    if (rule.peer && rule.peer->empty()) return "match.peer: an address as the journal shows it (\"127.0.0.1:58506\")";
    // The tag is held as the four raw bytes, so only its length is checked here.
    if (rule.tag && rule.tag->size() != 4) return "match.tag: 8 hex digits (the four tag bytes)";
    for (const auto& [text, name] :
         {std::pair{&rule.request.equals, "equals"}, std::pair{&rule.request.startsWith, "startsWith"},
          std::pair{&rule.request.contains, "contains"}}) {
        if (auto problem = PredicateProblem(*text, name); !problem.empty()) return problem;
    }
    if (rule.skip < 0 || rule.skip > kLongestSkip) return "skip: from 0 to 1000000000";
    if (rule.times && *rule.times < 1) return "times: at least 1, or null for until deleted";
    // Written as a negated range so that NaN fails as well.
    if (!(rule.probability >= 0.0 && rule.probability <= 1.0)) return "probability: from 0 to 1";
    if (rule.delayMs < 0 || rule.delayMs > kLongestDelayMs) return "delayMs: from 0 to 600000";
    if (rule.action == FaultAction::Delay && rule.delayMs == 0) return "delayMs: a delay needs it above 0";
    if (rule.action != FaultAction::Delay && rule.delayMs != 0) return "delayMs: only for the delay action";
    if (rule.action != FaultAction::Delay && rule.jitterMs != 0) return "jitterMs: only for the delay action";
    // Example: delayMs 1000 with jitterMs 300 passes; jitterMs 1200 exceeds delayMs; delayMs
    // 599900 with jitterMs 200 sums to 600100 and fails. For actions other than delay both are
    // already 0 here.
    if (rule.jitterMs < 0 || rule.jitterMs > rule.delayMs || rule.delayMs + rule.jitterMs > kLongestDelayMs)
        return "jitterMs: from 0 to delayMs, and delayMs + jitterMs at most 600000";
    // These range checks let 0 through; OnlyFor below then rejects 0 for the action that needs the
    // field, which is why the messages give 1 as the lower bound.
    if (rule.bytes < 0 || rule.bytes > kLargestPiece) return "bytes: from 1 to 65536";
    if (rule.intervalMs < 0 || rule.intervalMs > kLongestIntervalMs) return "intervalMs: from 1 to 60000";
    if (rule.bytesPerSecond < 0 || rule.bytesPerSecond > kFastestRate) return "bytesPerSecond: from 1 to 1000000";
    for (const std::string& problem : {OnlyFor(rule, rule.bytes, "bytes", FaultAction::Slice),
                                       OnlyFor(rule, rule.intervalMs, "intervalMs", FaultAction::Slice),
                                       OnlyFor(rule, rule.bytesPerSecond, "bytesPerSecond", FaultAction::Slow)})
        if (!problem.empty()) return problem;
    // A serial line has no connection to abort.
    if (rule.action == FaultAction::Reset && rule.transport == TransportMatch::Serial)
        return "action: \"reset\" aborts a TCP connection; a rule for match.transport \"serial\" cannot take it";
    if (rule.action == FaultAction::Reply && rule.reply.empty()) return "reply: the reply action needs the text";
    if (rule.action != FaultAction::Reply && !rule.reply.empty()) return "reply: only for the reply action";
    if (rule.reply.find_first_of("\r\n") != std::string::npos) return "reply: no line breaks";
    // Before the command runs there is no reply to hold back, damage or cut.
    const bool needsTheReply = rule.action == FaultAction::Delay || rule.action == FaultAction::BadCheck ||
                               rule.action == FaultAction::Partial || rule.action == FaultAction::Slice ||
                               rule.action == FaultAction::Slow;
    if (rule.when == FaultMoment::Before && needsTheReply)
        return "when: \"" + std::string(ActionName(rule.action)) + "\" works on the command's reply, so only \"after\"";
    return {};
}

// Starts from system entropy, so unseeded runs differ from one another.
FaultRules::FaultRules() : generator_(std::random_device{}()) {}

// The test's Draw is used only while no seed is set; Seed overrides it.
FaultRules::FaultRules(Draw draw) : unseeded_(std::move(draw)), generator_(std::random_device{}()) {}

// lastId_ is not reset, so ids go on rising and an id that was removed is never given again.
void FaultRules::Clear() {
    rules_.clear();
    seed_.reset();
    generator_.seed(std::random_device{}());
}

void FaultRules::Seed(std::uint64_t seed) {
    seed_ = seed;
    generator_.seed(seed);
}

double FaultRules::DrawUnit() {
    if (!seed_ && unseeded_) return unseeded_();
    // The top 53 bits as a fraction: the same numbers from the same seed with any standard library.
    return static_cast<double>(generator_() >> 11) * 0x1.0p-53;
}

// Add does not call RuleProblem; it overwrites the id and the applied count, so whatever the
// caller put there is discarded.
std::optional<std::uint64_t> FaultRules::Add(FaultRule rule) {
    if (rules_.size() >= kMaxFaultRules) return std::nullopt;
    rule.id = ++lastId_;
    rule.applied = 0;
    rules_.push_back(std::move(rule));
    return lastId_;
}

bool FaultRules::Remove(std::uint64_t id) {
    // True when a rule with that id was present.
    return std::erase_if(rules_, [id](const FaultRule& r) { return r.id == id; }) != 0;
}

std::optional<FaultRule> FaultRules::Take(FaultMoment when, const ExchangeFacts& exchange) {
    RequestPattern::Budget budget;  // shared by every rule's pattern for this exchange at this moment
    // The first rule that catches and fires wins. A rule that lets an exchange pass through its
    // skip count, or that loses its probability draw, leaves the exchange free for the rules after
    // it.
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (!Catches(*it, when, exchange, budget)) continue;
        // A matching exchange the rule lets pass: it draws nothing, and the rules after it may apply.
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        // A certain rule draws nothing, so a bench that never asks for chance gets none.
        if (it->probability < 1.0 && !(DrawUnit() < it->probability)) continue;
        ++it->applied;
        // The copy is taken before times is decremented and before any erase (erase invalidates
        // it), so the caller sees the times left before this use.
        FaultRule taken = *it;
        if (it->times && --*it->times == 0) rules_.erase(it);
        return taken;
    }
    return std::nullopt;
}

std::int64_t FaultRules::DelayMs(const FaultRule& rule) {
    // No jitter draws nothing, so a seeded sequence of probability draws is the same with or without
    // plain delays among the rules.
    if (rule.jitterMs <= 0) return rule.delayMs;
    // Example: delayMs 1000 and jitterMs 200 give 401 choices; step is floor(u*401), from 0 to
    // 400, so the result is 800 to 1200. The min guards against the product rounding up to 401.
    const auto choices = static_cast<double>(2 * rule.jitterMs + 1);
    const auto step = std::min(static_cast<std::int64_t>(DrawUnit() * choices), 2 * rule.jitterMs);
    return rule.delayMs - rule.jitterMs + step;
}

}  // namespace zub6::control
