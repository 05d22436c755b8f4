// One POST /reset of everything a test can see, against the real zub6 over HTTP with a real POS beside
// it: every part changed first, then each part checked after one call; each part that can be kept; the
// unstored options back to the flags the module was started with.
#include <gtest/gtest.h>

#include <QJsonArray>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ControlledModule.h"

namespace zub6::control::test {
namespace {

using pos::PosClient;

const char* const kHeldTime = "20310601T120000Z";

class ResetModule : public ::testing::Test {
protected:
    // The module, and a POS connected to it.
    void Start(const std::vector<std::string>& extra = {}) {
        ASSERT_TRUE(module_.Start(extra));
        pos_ = module_.Connect();
        ASSERT_TRUE(pos_);
    }

    // Moves every part a reset returns: the files (the counter, the stored key agreement), the journal,
    // a rule, the metrics counters, the clock (set and held) and the unstored options.
    void ChangeEveryPart() {
        ASSERT_EQ(pos_->Transact(kCredit, kReplyWaitMs).reply.text.substr(0, 7), "SM!VC00");
        ASSERT_EQ(
            module_.http
                .Call("PUT", "/options", R"({"keyAgreement":"ephemeral","moduleType":"manufacturing","fixRnd":false})")
                .status,
            200);
        ASSERT_EQ(
            module_.http.Call("PUT", "/clock", QByteArray(R"({"frozen":true,"now":")") + kHeldTime + "\"}").status,
            200);
        ASSERT_EQ(module_.http
                      .Call("POST", "/faults", R"({"match":{"mnemonic":"SM?PM","transport":"serial"},"action":"drop"})")
                      .status,
                  201);
        ASSERT_NE(module_.Counter(), "1999999999");
        ASSERT_FALSE(JournalEntries().isEmpty());
        ASSERT_NE(MetricsText().find("zub6_commands_total{mnemonic=\"SM?VC\""), std::string::npos);
    }

    QJsonArray JournalEntries() { return module_.http.Get("/journal").json.value("entries").toArray(); }
    std::string MetricsText() { return module_.http.Get("/metrics").body.toStdString(); }

    // The parts that are always reset: the files, the rules and the metrics counters (the gauges stay live).
    void ExpectFilesRulesAndCountersReset() {
        EXPECT_EQ(module_.Counter(), "1999999999");
        EXPECT_EQ(module_.http.Get("/options").json.value("keyAgreement").toString(), "deterministic");
        EXPECT_TRUE(module_.http.Get("/faults").json.value("faults").toArray().isEmpty());
        const std::string metrics = MetricsText();
        EXPECT_EQ(metrics.find("zub6_commands_total{"), std::string::npos) << metrics;
        EXPECT_EQ(metrics.find("zub6_tokens_issued_total{"), std::string::npos) << metrics;
        EXPECT_NE(metrics.find("zub6_reply_seconds_count 0\n"), std::string::npos) << metrics;
        EXPECT_NE(metrics.find("zub6_pos_connections 1\n"), std::string::npos) << metrics;
        EXPECT_NE(metrics.find("zub6_counter 1999999999\n"), std::string::npos) << metrics;
    }

    void ExpectClock(bool held) {
        const auto clock = module_.http.Get("/clock").json;
        EXPECT_EQ(clock.value("frozen").toBool(), held);
        if (held) {
            EXPECT_EQ(clock.value("now").toString().toStdString(), kHeldTime);
        } else {
            EXPECT_EQ(clock.value("offsetSeconds").toInteger(), 0);
        }
    }

    void ExpectUnstoredOptions(const char* moduleType, bool fixRnd) {
        const auto options = module_.http.Get("/options").json;
        EXPECT_EQ(options.value("moduleType").toString().toStdString(), moduleType);
        EXPECT_EQ(options.value("fixRnd").toBool(), fixRnd);
    }

    ControlledModule module_;
    std::unique_ptr<PosClient> pos_;
};

TEST_F(ResetModule, OneCallReturnsEveryPartAndThePosConnectionGoesOn) {
    Start();
    ChangeEveryPart();

    const auto reset = module_.http.Call("POST", "/reset");
    ASSERT_EQ(reset.status, 200) << reset.body.toStdString();
    EXPECT_EQ(reset.body.toStdString(), R"({"kept":[],"reset":true})");
    ExpectFilesRulesAndCountersReset();
    EXPECT_TRUE(JournalEntries().isEmpty());
    ExpectClock(false);
    ExpectUnstoredOptions("vending", true);

    // The same connection goes on; the date query reads the machine's clock again, not the held one.
    const auto date = pos_->Transact("SM?QD", kReplyWaitMs);
    ASSERT_EQ(date.status, pos::Status::Ok) << date.error;
    EXPECT_EQ(date.reply.text.find("2031"), std::string::npos) << date.reply.text;
}

TEST_F(ResetModule, EachKeptPartStaysAndTheRestIsReset) {
    Start();
    const struct {
        const char* query;
        const char* kept;  // the answer's list
        bool clock, options, journal;
    } cases[] = {
        {"?keep=clock", R"(["clock"])", true, false, false},
        {"?keep=options", R"(["options"])", false, true, false},
        {"?keep=journal", R"(["journal"])", false, false, true},
        {"?keep=journal,clock,journal", R"(["clock","journal"])", true, false, true},
        {"?keep=clock,options,journal", R"(["clock","options","journal"])", true, true, true},
        {"?keep=", "[]", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        ASSERT_EQ(module_.http.Call("POST", "/reset").status,
                  200);  // from the start state, whatever the last case kept
        ChangeEveryPart();
        const auto reset = module_.http.Call("POST", QString("/reset") + c.query);
        ASSERT_EQ(reset.status, 200) << reset.body.toStdString();
        EXPECT_EQ(reset.body.toStdString(), std::string(R"({"kept":)") + c.kept + R"(,"reset":true})");
        ExpectFilesRulesAndCountersReset();
        ExpectClock(c.clock);
        if (c.options) {
            ExpectUnstoredOptions("manufacturing", false);
        } else {
            ExpectUnstoredOptions("vending", true);
        }
        EXPECT_EQ(JournalEntries().isEmpty(), !c.journal);
    }
}

TEST_F(ResetModule, AnUnknownPartOrParameterIsRefusedNamingItAndNothingIsReset) {
    Start();
    ChangeEveryPart();
    const std::string counter = module_.Counter();
    const struct {
        const char* query;
        const char* error;
    } cases[] = {
        {"?keep=colour", R"(keep: unknown part "colour" (clock, options, journal))"},
        {"?keep=clock,,journal", R"(keep: unknown part "" (clock, options, journal))"},
        {"?keep=Clock", R"(keep: unknown part "Clock" (clock, options, journal))"},
        {"?kept=clock", "kept: unknown query parameter (keep)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto refused = module_.http.Call("POST", QString("/reset") + c.query);
        EXPECT_EQ(refused.status, 400) << refused.body.toStdString();
        EXPECT_EQ(refused.json.value("error").toString().toStdString(), c.error);
    }
    EXPECT_EQ(module_.Counter(), counter);
    ExpectClock(true);
    ExpectUnstoredOptions("manufacturing", false);
    EXPECT_FALSE(JournalEntries().isEmpty());
    EXPECT_EQ(module_.http.Get("/faults").json.value("faults").toArray().size(), 1);
}

// The unstored options go back to what the start's flags set, not to the design values.
TEST_F(ResetModule, UnstoredOptionsReturnToTheStartFlagsValues) {
    Start({"--module-type", "manufacturing", "--use-rtc-window", "on", "--ken-check", "off"});
    const QByteArray started = module_.http.Get("/options").body;
    ASSERT_EQ(
        module_.http.Call("PUT", "/options", R"({"moduleType":"vending","useRtcWindow":false,"kenCheck":true})").status,
        200);
    ASSERT_NE(module_.http.Get("/options").body, started);

    ASSERT_EQ(module_.http.Call("POST", "/reset").status, 200);
    const auto options = module_.http.Get("/options");
    EXPECT_EQ(options.body, started);
    EXPECT_EQ(options.json.value("moduleType").toString(), "manufacturing");
    EXPECT_TRUE(options.json.value("useRtcWindow").toBool());
    EXPECT_FALSE(options.json.value("kenCheck").toBool());
}

}  // namespace
}  // namespace zub6::control::test
