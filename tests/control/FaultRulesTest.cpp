// Fault rules: which exchange a rule catches, how often it applies, after how many matching exchanges,
// its chance (seeded or not), and what makes a rule unfit to add.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "control/FaultRules.h"

namespace zub6::control {
namespace {

// Rule builds a rule for one mnemonic, action and moment, leaving every other field at its
// default.
FaultRule Rule(std::string mnemonic, FaultAction action, FaultMoment when = FaultMoment::After) {
    FaultRule r;
    r.mnemonic = std::move(mnemonic);
    r.action = action;
    r.when = when;
    return r;
}

// Rules are kept in the order added, and Take returns a copy of the first one that matches. The
// rule limited to serial never catches TCP, so the twice rule catches TCP SM?VC, with applied
// counting up. After its second use it is removed, leaving two rules. A serial SM?VC then meets
// the serial-only rule first.
TEST(FaultRules, FirstMatchingRuleAppliesAtItsMomentAndTransportUntilItsTimesAreSpent) {
    FaultRules rules;
    auto serialOnly = Rule("SM?VC", FaultAction::Drop);
    serialOnly.transport = TransportMatch::Serial;
    ASSERT_TRUE(rules.Add(serialOnly));
    auto twice = Rule("SM?VC", FaultAction::Silence);
    twice.times = 2;
    const auto twiceId = rules.Add(twice);
    ASSERT_TRUE(twiceId);
    ASSERT_TRUE(rules.Add(Rule("*", FaultAction::Partial, FaultMoment::Before)));

    // Nothing catches SM?QD after the reply: the "*" rule waits for the moment before the command.
    EXPECT_EQ(rules.Take(FaultMoment::After, Transport::Tcp, "SM?QD"), std::nullopt);  // mnemonic
    const auto first = rules.Take(FaultMoment::After, Transport::Tcp, "SM?VC");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, *twiceId);
    EXPECT_EQ(first->applied, 1u);
    EXPECT_EQ(rules.Take(FaultMoment::After, Transport::Tcp, "SM?VC")->id, *twiceId);
    EXPECT_EQ(rules.Take(FaultMoment::After, Transport::Tcp, "SM?VC"), std::nullopt);  // spent and gone
    EXPECT_EQ(rules.All().size(), 2u);
    EXPECT_EQ(rules.Take(FaultMoment::After, Transport::Serial, "SM?VC")->action, FaultAction::Drop);
    // "*" catches any command, only at its own moment; without times it stays.
    EXPECT_EQ(rules.Take(FaultMoment::Before, Transport::Tcp, "GL?RS")->action, FaultAction::Partial);
}

// A rule applies only when its draw is below its probability, so with 0.5, the draw 0.1 applies
// and 0.9 and 0.5 do not. With times reset, the rule stays until Remove, which succeeds once.
TEST(FaultRules, UntilDeletedStaysAndProbabilityDrawsDecide) {
    std::deque<double> draws{0.9, 0.1, 0.5};
    FaultRules rules([&draws] {
        const double d = draws.front();
        draws.pop_front();
        return d;
    });
    auto rule = Rule("*", FaultAction::Drop);
    rule.times.reset();
    rule.probability = 0.5;
    const auto id = rules.Add(rule);
    ASSERT_TRUE(id);
    EXPECT_EQ(rules.Take(FaultMoment::After, Transport::Tcp, "GL?RS"), std::nullopt);  // 0.9: not this time
    EXPECT_TRUE(rules.Take(FaultMoment::After, Transport::Tcp, "GL?RS"));              // 0.1
    EXPECT_EQ(rules.Take(FaultMoment::After, Transport::Tcp, "GL?RS"), std::nullopt);  // 0.5 is not below
    EXPECT_EQ(rules.All().size(), 1u);
    EXPECT_TRUE(rules.Remove(*id));
    EXPECT_FALSE(rules.Remove(*id));
}

// RuleProblem returns "" for a fit rule and otherwise a message starting with the field at fault.
// with changes one field of a plain SM?VC Drop rule.
TEST(FaultRules, RuleProblemNamesTheField) {
    const auto with = [](auto change) {
        FaultRule r = Rule("SM?VC", FaultAction::Drop);
        change(r);
        return RuleProblem(r);
    };
    EXPECT_EQ(with([](FaultRule&) {}), "");
    struct Case {
        std::string field;
        std::string problem;
    };
    // These cases include a Delay without delayMs, Reply with no text or a text holding \r,
    // BadCheck or Slow before the command, and jitter wider than the delay. They also include
    // fields set for an action that does not use them (delayMs, jitterMs, bytes, bytesPerSecond),
    // Slice missing bytes or intervalMs, and Reset limited to serial.
    const Case cases[] = {
        {"match.mnemonic", with([](FaultRule& r) { r.mnemonic = "SM?V"; })},
        {"match.mnemonic", with([](FaultRule& r) { r.mnemonic = "sm?vc"; })},  // case counts
        {"match.mnemonic", with([](FaultRule& r) { r.mnemonic = "XX?XX"; })},
        {"match.peer", with([](FaultRule& r) { r.peer = ""; })},
        {"match.tag", with([](FaultRule& r) { r.tag = "T01"; })},
        {"match.request.equals", with([](FaultRule& r) { r.request.equals = std::string(8193, 'a'); })},
        {"match.request.startsWith", with([](FaultRule& r) { r.request.startsWith = std::string(8193, 'a'); })},
        {"match.request.contains", with([](FaultRule& r) { r.request.contains = std::string(8193, 'a'); })},
        {"skip", with([](FaultRule& r) { r.skip = -1; })},
        {"times", with([](FaultRule& r) { r.times = 0; })},
        {"probability", with([](FaultRule& r) { r.probability = -0.1; })},
        {"delayMs", with([](FaultRule& r) { r.action = FaultAction::Delay; })},
        {"delayMs", with([](FaultRule& r) { r.delayMs = 5; })},
        {"reply", with([](FaultRule& r) { r.action = FaultAction::Reply; })},
        {"reply", with([](FaultRule& r) {
             r.action = FaultAction::Reply;
             r.reply = "SM!VC00\r";
         })},
        {"when", with([](FaultRule& r) {
             r.action = FaultAction::BadCheck;
             r.when = FaultMoment::Before;
         })},
        {"jitterMs", with([](FaultRule& r) {
             r.action = FaultAction::Delay;
             r.delayMs = 100;
             r.jitterMs = 101;
         })},
        {"jitterMs", with([](FaultRule& r) {
             r.action = FaultAction::Delay;
             r.delayMs = 400'000;
             r.jitterMs = 200'001;
         })},
        {"jitterMs", with([](FaultRule& r) { r.jitterMs = 5; })},
        {"bytes", with([](FaultRule& r) {
             r.action = FaultAction::Slice;
             r.intervalMs = 10;
         })},
        {"intervalMs", with([](FaultRule& r) {
             r.action = FaultAction::Slice;
             r.bytes = 10;
         })},
        {"bytes", with([](FaultRule& r) { r.bytes = 10; })},
        {"bytesPerSecond", with([](FaultRule& r) { r.action = FaultAction::Slow; })},
        {"bytesPerSecond", with([](FaultRule& r) {
             r.action = FaultAction::Slice;
             r.bytes = 1;
             r.intervalMs = 1;
             r.bytesPerSecond = 10;
         })},
        {"when", with([](FaultRule& r) {
             r.action = FaultAction::Slow;
             r.bytesPerSecond = 10;
             r.when = FaultMoment::Before;
         })},
        {"action", with([](FaultRule& r) {
             r.action = FaultAction::Reset;
             r.transport = TransportMatch::Serial;
         })},
    };
    // Only the start of each message is compared, so the wording after the field name is free to
    // change.
    for (const auto& c : cases) EXPECT_EQ(c.problem.substr(0, c.field.size()), c.field) << c.problem;
    // An unknown command is answered with the known ones.
    const std::string unknown = with([](FaultRule& r) { r.mnemonic = "sm?vc"; });
    // A mnemonic that is not known gets a message listing the known commands.
    EXPECT_NE(unknown.find("SM?VC"), std::string::npos) << unknown;
    EXPECT_NE(unknown.find("GL?RS"), std::string::npos) << unknown;
    // "*" stands for any command and is fit.
    EXPECT_EQ(with([](FaultRule& r) { r.mnemonic = "*"; }), "");
}

TEST(FaultRules, EachMatchFieldCatchesOnlyItsExchanges) {
    // The facts here are transport, connection 7, peer, tag and full request text; one exchange is
    // matched against every case.
    const ExchangeFacts exchange{Transport::Tcp, 7, "127.0.0.1:58506", "T001", "SM?VCN01~N600727~"};
    std::string problem;
    // Patterns are compiled through RequestPattern::Compile, which reports any problem through
    // problem.
    const auto pattern = [&problem](const char* text) { return RequestPattern::Compile(text, problem); };
    struct Case {
        const char* what;
        std::function<void(FaultRule&)> set;
        bool catches;
    };
    // A field set alone must agree with the exchange, and set fields combine so that all must
    // hold. Connection 0 does not catch TCP connection 7, and ^N\d fails because the request
    // starts with SM.
    const Case cases[] = {
        {"connection", [](FaultRule& r) { r.connection = 7; }, true},
        {"other connection", [](FaultRule& r) { r.connection = 8; }, false},
        {"serial line's connection", [](FaultRule& r) { r.connection = 0; }, false},
        {"peer", [](FaultRule& r) { r.peer = "127.0.0.1:58506"; }, true},
        {"other peer port", [](FaultRule& r) { r.peer = "127.0.0.1:58507"; }, false},
        {"tag", [](FaultRule& r) { r.tag = "T001"; }, true},
        {"other tag", [](FaultRule& r) { r.tag = "T002"; }, false},
        {"equals", [](FaultRule& r) { r.request.equals = "SM?VCN01~N600727~"; }, true},
        {"equals a part", [](FaultRule& r) { r.request.equals = "SM?VCN01~"; }, false},
        {"startsWith", [](FaultRule& r) { r.request.startsWith = "SM?VCN01"; }, true},
        {"startsWith elsewhere", [](FaultRule& r) { r.request.startsWith = "N01"; }, false},
        {"contains", [](FaultRule& r) { r.request.contains = "N6007"; }, true},
        {"contains not", [](FaultRule& r) { r.request.contains = "N02"; }, false},
        {"matches", [&](FaultRule& r) { r.request.matches = pattern(R"(~N\d{6}~$)"); }, true},
        {"matches not", [&](FaultRule& r) { r.request.matches = pattern(R"(^N\d)"); }, false},
        {"all of them",
         [&](FaultRule& r) {
             r.connection = 7;
             r.peer = "127.0.0.1:58506";
             r.tag = "T001";
             r.request.startsWith = "SM?VC";
             r.request.contains = "~N6";
             r.request.matches = pattern("727~$");
         },
         true},
        {"all but one",
         [&](FaultRule& r) {
             r.request.startsWith = "SM?VC";
             r.request.contains = "~N6";
             r.request.matches = pattern("728~$");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultRules rules;
        FaultRule rule = Rule("SM?VC", FaultAction::Drop);
        c.set(rule);
        // Each case's rule is first checked for fitness, so a miss below can only come from
        // matching.
        ASSERT_EQ(RuleProblem(rule), "");
        ASSERT_TRUE(rules.Add(rule));
        EXPECT_EQ(rules.Take(FaultMoment::After, exchange).has_value(), c.catches);
    }
}

// skip counts only exchanges the rule matches. While it counts down, nothing is drawn and later
// rules apply. On the third SM?VC it draws once (0.0 is below 0.5) and applies, and with the
// default times it is then spent.
TEST(FaultRules, SkipLetsMatchingExchangesPassWithoutADrawAndLaterRulesApplyMeanwhile) {
    int draws = 0;
    FaultRules rules([&draws] {
        ++draws;
        return 0.0;  // every draw wins
    });
    auto third = Rule("SM?VC", FaultAction::Drop);
    third.skip = 2;
    third.probability = 0.5;
    const auto thirdId = rules.Add(third);
    ASSERT_TRUE(thirdId);
    auto meanwhile = Rule("*", FaultAction::Silence);
    meanwhile.times.reset();
    const auto meanwhileId = rules.Add(meanwhile);
    ASSERT_TRUE(meanwhileId);

    // Other commands are not counted.
    EXPECT_EQ(rules.Take(FaultMoment::After, Transport::Tcp, "GL?RS")->id, *meanwhileId);
    EXPECT_EQ(rules.Take(FaultMoment::After, Transport::Tcp, "SM?VC")->id, *meanwhileId);
    // The remaining skip shows in All: 2 becomes 1 after the first SM?VC.
    EXPECT_EQ(rules.All().front().skip, 1);
    EXPECT_EQ(rules.Take(FaultMoment::After, Transport::Tcp, "SM?VC")->id, *meanwhileId);
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(rules.Take(FaultMoment::After, Transport::Tcp, "SM?VC")->id, *thirdId);  // the third
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(rules.Take(FaultMoment::After, Transport::Tcp, "SM?VC")->id, *meanwhileId);  // spent
}

// Equal seeds give equal draws, each in [0, 1), and seeding again restarts the sequence. A seed
// takes over from the draw function given at construction, and Clear forgets the seed.
TEST(FaultRules, ASeedMakesTheDrawsRepeatAndClearForgetsIt) {
    const auto drawn = [](FaultRules& rules) {
        std::vector<double> values;
        for (int i = 0; i < 16; ++i) values.push_back(rules.DrawUnit());
        return values;
    };
    FaultRules first, second;
    first.Seed(42);
    second.Seed(42);
    const auto values = drawn(first);
    EXPECT_EQ(drawn(second), values);
    for (const double v : values) EXPECT_TRUE(v >= 0.0 && v < 1.0) << v;
    EXPECT_EQ(first.SeedValue(), 42u);
    // Seeded again: the same draws from then on.
    first.Seed(42);
    EXPECT_EQ(drawn(first), values);
    // A test's own draws stand in while no seed is set, and again once it is forgotten.
    FaultRules own([] { return 0.25; });
    own.Seed(42);
    EXPECT_EQ(drawn(own), values);
    own.Clear();
    EXPECT_EQ(own.SeedValue(), std::nullopt);
    EXPECT_EQ(own.DrawUnit(), 0.25);
}

// A reset needs no reply, so it may also stand in for the command; a reset for every transport is fine.
TEST(FaultRules, ResetTakesEitherMomentAndAnyTransport) {
    for (const FaultMoment when : {FaultMoment::Before, FaultMoment::After}) {
        FaultRule r = Rule("SM?VC", FaultAction::Reset, when);
        EXPECT_EQ(RuleProblem(r), "");
        r.transport = TransportMatch::Tcp;
        EXPECT_EQ(RuleProblem(r), "");
    }
}

// Jittered builds a Delay rule for any command with the given delay and jitter.
FaultRule Jittered(std::int64_t delayMs, std::int64_t jitterMs) {
    FaultRule r = Rule("*", FaultAction::Delay);
    r.delayMs = delayMs;
    r.jitterMs = jitterMs;
    return r;
}

// With delay 1000 and jitter 100, a draw maps onto the 201 whole milliseconds from 900. A draw of
// 0.5 gives 100.5, which becomes 100, so the delay is 1000; 0.999999 gives 200, so 1100.
TEST(FaultRules, JitterMapsEachDrawOntoTheWholeRangeAroundTheDelay) {
    std::deque<double> draws{0.0, 0.999999, 0.5, 0.2, 0.9999999999999999};
    FaultRules rules([&draws] {
        const double d = draws.front();
        draws.pop_front();
        return d;
    });
    const FaultRule rule = Jittered(1000, 100);
    EXPECT_EQ(rules.DelayMs(rule), 900);
    EXPECT_EQ(rules.DelayMs(rule), 1100);
    EXPECT_EQ(rules.DelayMs(rule), 1000);
    EXPECT_EQ(rules.DelayMs(rule), 940);   // 0.2 of the 201 whole milliseconds from 900
    EXPECT_EQ(rules.DelayMs(rule), 1100);  // the largest draw below 1 stays within the range
    EXPECT_TRUE(draws.empty());
    // Without jitter nothing is drawn: a seeded sequence of draws is not moved by plain delays.
    FaultRules noDraws([]() -> double {
        ADD_FAILURE() << "drew for a delay without jitter";
        return 0.0;
    });
    EXPECT_EQ(noDraws.DelayMs(Jittered(250, 0)), 250);
}

// A 10 ms delay with 3 ms jitter gives seven values from 7 to 13. Each must appear over 1,428
// times in 20,000 draws, half an even share.
TEST(FaultRules, JitterOverManyDrawsStaysWithinItsBoundsAndReachesBothEnds) {
    FaultRules rules;
    const FaultRule rule = Jittered(10, 3);
    std::map<std::int64_t, int> seen;
    for (int i = 0; i < 20000; ++i) ++seen[rules.DelayMs(rule)];
    EXPECT_EQ(seen.begin()->first, 7);
    EXPECT_EQ(seen.rbegin()->first, 13);
    EXPECT_EQ(seen.size(), 7u);  // every whole millisecond between
    for (const auto& [ms, count] : seen) EXPECT_GT(count, 20000 / 7 / 2) << ms;
}

// The first rule is spent once, and the rest never match, so exactly kMaxFaultRules fill the list.
// Add then returns nothing, and kFullProblem names the cap.
TEST(FaultRules, TakeNoMoreThanTheirCapAndMakeRoomAsRulesGo) {
    FaultRules rules;
    auto spentOnce = Rule("SM?VC", FaultAction::Drop);
    const auto first = rules.Add(spentOnce);
    ASSERT_TRUE(first);
    auto never = Rule("XX?XX", FaultAction::Silence);
    never.times.reset();
    for (std::size_t i = 1; i < kMaxFaultRules; ++i) ASSERT_TRUE(rules.Add(never)) << i;
    EXPECT_EQ(rules.Add(never), std::nullopt);
    EXPECT_EQ(rules.All().size(), kMaxFaultRules);
    EXPECT_NE(FaultRules::kFullProblem.find(std::to_string(kMaxFaultRules)), std::string_view::npos);

    // A rule that is spent makes room, as a deleted one does.
    ASSERT_TRUE(rules.Take(FaultMoment::After, Transport::Tcp, "SM?VC"));
    EXPECT_TRUE(rules.Add(never));
    EXPECT_FALSE(rules.Add(never));
}

}  // namespace
}  // namespace zub6::control
