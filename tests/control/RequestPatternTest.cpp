// Regular expressions on a request's text: compiled once with their problems named, matched within
// bounds. Patterns built to backtrack, against a request near the packet limit, stop at a bound and
// count as no match; one budget spans all patterns of an exchange.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "control/RequestPattern.h"

namespace zub6::control {
namespace {

using Outcome = RequestPattern::Outcome;

std::shared_ptr<const RequestPattern> Compiled(const std::string& pattern) {
    std::string problem;
    auto compiled = RequestPattern::Compile(pattern, problem);
    EXPECT_TRUE(compiled) << pattern << ": " << problem;
    return compiled;
}

TEST(RequestPattern, MatchesBytesAnywhereUnlessAnchored) {
    struct Case {
        const char* pattern;
        std::string text;
        Outcome outcome;
    };
    const Case cases[] = {
        {"N01~", "SM?VCN01~N600727~", Outcome::Matched},
        {"^N01~", "SM?VCN01~N600727~", Outcome::NotMatched},
        {R"(^SM\?VC.*~N\d{4}27~$)", "SM?VCN01~N600727~", Outcome::Matched},
        {"sm\\?vc", "SM?VCN01~", Outcome::NotMatched},  // case counts
        {"(?i)sm\\?vc", "SM?VCN01~", Outcome::Matched},
        {"^.{3}$", "a\xE9z", Outcome::Matched},  // one byte a character: Latin-1, not UTF-8
        {"\\x00", std::string("SM?EC\0x", 7), Outcome::Matched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        RequestPattern::Budget budget;
        EXPECT_EQ(Compiled(c.pattern)->Match(c.text, budget), c.outcome);
    }
}

TEST(RequestPattern, AnUnfitPatternIsRefusedWithPcresMessageAndOffset) {
    struct Case {
        std::string pattern;
        const char* problem;  // in the problem text
    };
    const Case cases[] = {
        {"SM?VC(", "missing closing parenthesis at offset 6"},
        {"a{2,1}", "at offset"},
        {"(*UTF)a", "using UTF is disabled"},  // bytes only
        {std::string(65, '(') + std::string(65, ')'), "parentheses are too deeply nested"},
        {std::string(RequestPattern::kMaxLength + 1, 'a'), "at most 1024 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.substr(0, 40));
        std::string problem;
        EXPECT_EQ(RequestPattern::Compile(c.pattern, problem), nullptr);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
    std::string problem;
    EXPECT_TRUE(RequestPattern::Compile(std::string(RequestPattern::kMaxLength, 'a'), problem)) << problem;
}

// A request of 8,150 bytes: about the largest a packet holds.
std::string LongRequest(const std::string& tail) { return "SM?QD" + std::string(8150 - tail.size(), 'a') + tail; }

TEST(RequestPattern, BacktrackingPatternsStopAtABoundAndCountAsNoMatch) {
    struct Case {
        const char* pattern;
        std::string text;
    };
    const Case cases[] = {
        {"(a+)+$", LongRequest("!")},
        {"(a|aa)+b", LongRequest("cb")},
        {"(.*a){20}", LongRequest("")},
        // PCRE2's own match limit counts afresh at each of the 8,150 starting points: minutes without the
        // budget.
        {"(*NO_START_OPT)(?:a|aa){1,16}b", LongRequest("")},
        {"(*NO_START_OPT)(?:.*.*)*b", LongRequest("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto pattern = Compiled(c.pattern);
        RequestPattern::Budget budget;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(pattern->Match(c.text, budget), Outcome::LimitReached);
        // The bound the control plane promises for a whole exchange (some 10 ms here).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    }
}

TEST(RequestPattern, OneBudgetSpansEveryPatternOfAnExchange) {
    const auto heavy = Compiled("(*NO_START_OPT)(?:a|aa){1,16}b");
    const auto light = Compiled("^SM\\?QD");
    const std::string text = LongRequest("");
    RequestPattern::Budget budget;
    EXPECT_EQ(light->Match(text, budget), Outcome::Matched);
    EXPECT_GT(budget.steps, RequestPattern::kStepBudget - 100);
    EXPECT_EQ(heavy->Match(text, budget), Outcome::LimitReached);
    // Spent: the next pattern of the same exchange counts as no match at once ...
    EXPECT_EQ(light->Match(text, budget), Outcome::LimitReached);
    // ... and the next exchange has a budget of its own.
    RequestPattern::Budget next;
    EXPECT_EQ(light->Match(text, next), Outcome::Matched);
}

}  // namespace
}  // namespace zub6::control
