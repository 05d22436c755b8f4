// A regular expression over a POS request's text, for a fault rule's `match.request.matches`: compiled
// once when the rule is added (PCRE2, 8-bit, one byte a character) and matched within bounds, so that
// neither a pattern nor a request can hold the event loop. PCRE2's match limit counts afresh at every
// starting point in the text, so on its own it lets a pattern try 8,000 starting points at its full
// limit each (minutes); every step of every pattern matched for one exchange therefore also draws on one
// shared budget. A match that reaches any bound ends at once and counts as no match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zub6::control {

class RequestPattern {
public:
    // Longest pattern taken, in bytes; a longer one is refused before it is compiled.
    static constexpr std::size_t kMaxLength = 1024;
    // Groups nested deeper than this are refused when the pattern is compiled.
    static constexpr std::uint32_t kMaxNesting = 64;
    // From one starting point: at most this many backtracking steps (PCRE2's match limit) ...
    static constexpr std::uint32_t kMatchLimit = 100'000;
    // ... this many nested backtracking points (a repeated group takes one per repetition) ...
    static constexpr std::uint32_t kDepthLimit = 10'000;
    // ... and this much memory for them, in KiB (kept for the next match, one for all patterns).
    static constexpr std::uint32_t kHeapLimitKiB = 8192;
    // Steps (pattern items tried) all patterns together may take for one exchange at one moment:
    // some 10 ms of the event loop.
    static constexpr std::int64_t kStepBudget = 100'000;

    // What the patterns matched for one exchange at one moment may still spend.
    struct Budget {
        std::int64_t steps = kStepBudget;
    };

    enum class Outcome { Matched, NotMatched, LimitReached };

    // The compiled pattern; null with the problem (PCRE2's message and the offset in the pattern) when it
    // is too long or does not compile.
    static std::shared_ptr<const RequestPattern> Compile(std::string_view pattern, std::string& problem);

    // Whether the pattern matches somewhere in the text (anchor it with ^ and $ for the whole text),
    // spending from the budget; LimitReached when a bound or the budget ran out (the budget is then spent).
    Outcome Match(std::string_view text, Budget& budget) const;
    const std::string& Text() const { return text_; }

    ~RequestPattern();
    RequestPattern(const RequestPattern&) = delete;
    RequestPattern& operator=(const RequestPattern&) = delete;

private:
    struct Code;
    RequestPattern(std::string text, std::unique_ptr<Code> code);

    std::string text_;
    std::unique_ptr<Code> code_;
};

}  // namespace zub6::control
