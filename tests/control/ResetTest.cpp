// One POST /reset of everything a test can see, against the real zub6 over HTTP with a real POS beside
// it: every part changed first, then each part checked after one call; each part that can be kept; the
// unstored options back to the flags the module was started with.
#include <gtest/gtest.h>

#include <QJsonArray>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pos/PosClient.h"
#include "support/HttpClient.h"
#include "support/ModuleProcess.h"
#include "support/TestModule.h"

namespace zub6::control::test {
namespace {

using pos::PosClient;
using zub6::e2e::FreeTcpPort;
using zub6::e2e::ModuleProcess;

constexpr int kReplyWaitMs = 10000;
const char* const kCredit = "SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~";
const char* const kHeldTime = "20310601T120000Z";

class ResetModule : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--protocol",
                                         "tcp",
                                         "--tcp-port",
                                         std::to_string(posPort_),
                                         "--listen-address",
                                         "127.0.0.1",
                                         "--accept-conditions",
                                         "--control-port",
                                         std::to_string(httpPort_)};
        args.insert(args.end(), extra.begin(), extra.end());
        module_ = std::make_unique<ModuleProcess>(dir_.path().string(), args);
        ASSERT_TRUE(module_->Ready()) << module_->Output() << module_->Errors();
        std::string error;
        pos_ = PosClient::ConnectTcp("127.0.0.1", posPort_, kReplyWaitMs, error);
        ASSERT_TRUE(pos_) << error;
    }

    void TearDown() override {
        pos_.reset();
        if (module_) {
            EXPECT_EQ(module_->Stop(), 0);
        }
    }

    // Moves every part a reset returns: the files (the counter, the stored key agreement), the journal,
    // a rule, the metrics counters, the clock (set and held) and the unstored options.
    void ChangeEveryPart() {
        ASSERT_EQ(pos_->Transact(kCredit, kReplyWaitMs).reply.text.substr(0, 7), "SM!VC00");
        ASSERT_EQ(
            http_.Call("PUT", "/options", R"({"keyAgreement":"ephemeral","moduleType":"manufacturing","fixRnd":false})")
                .status,
            200);
        ASSERT_EQ(http_.Call("PUT", "/clock", QByteArray(R"({"frozen":true,"now":")") + kHeldTime + "\"}").status, 200);
        ASSERT_EQ(
            http_.Call("POST", "/faults", R"({"match":{"mnemonic":"SM?PM","transport":"serial"},"action":"drop"})")
                .status,
            201);
        ASSERT_NE(Counter(), "1999999999");
        ASSERT_FALSE(JournalEntries().isEmpty());
        ASSERT_NE(MetricsText().find("zub6_commands_total{mnemonic=\"SM?VC\""), std::string::npos);
    }

    std::string Counter() { return http_.Get("/state").json.value("counter").toString().toStdString(); }
    QJsonArray JournalEntries() { return http_.Get("/journal").json.value("entries").toArray(); }
    std::string MetricsText() { return http_.Get("/metrics").body.toStdString(); }

    // The parts that are always reset: the files, the rules and the metrics counters (the gauges stay live).
    void ExpectFilesRulesAndCountersReset() {
        EXPECT_EQ(Counter(), "1999999999");
        EXPECT_EQ(http_.Get("/options").json.value("keyAgreement").toString(), "deterministic");
        EXPECT_TRUE(http_.Get("/faults").json.value("faults").toArray().isEmpty());
        const std::string metrics = MetricsText();
        EXPECT_EQ(metrics.find("zub6_commands_total{"), std::string::npos) << metrics;
        EXPECT_EQ(metrics.find("zub6_tokens_issued_total{"), std::string::npos) << metrics;
        EXPECT_NE(metrics.find("zub6_reply_seconds_count 0\n"), std::string::npos) << metrics;
        EXPECT_NE(metrics.find("zub6_pos_connections 1\n"), std::string::npos) << metrics;
        EXPECT_NE(metrics.find("zub6_counter 1999999999\n"), std::string::npos) << metrics;
    }

    void ExpectClock(bool held) {
        const auto clock = http_.Get("/clock").json;
        EXPECT_EQ(clock.value("frozen").toBool(), held);
        if (held) {
            EXPECT_EQ(clock.value("now").toString().toStdString(), kHeldTime);
        } else {
            EXPECT_EQ(clock.value("offsetSeconds").toInteger(), 0);
        }
    }

    void ExpectUnstoredOptions(const char* moduleType, bool fixRnd) {
        const auto options = http_.Get("/options").json;
        EXPECT_EQ(options.value("moduleType").toString().toStdString(), moduleType);
        EXPECT_EQ(options.value("fixRnd").toBool(), fixRnd);
    }

    zub6::test::TempDir dir_;
    std::uint16_t posPort_ = FreeTcpPort();
    std::uint16_t httpPort_ = FreeTcpPort();
    HttpClient http_{httpPort_};
    std::unique_ptr<ModuleProcess> module_;
    std::unique_ptr<PosClient> pos_;
};

TEST_F(ResetModule, OneCallReturnsEveryPartAndThePosConnectionGoesOn) {
    Start();
    ChangeEveryPart();

    const auto reset = http_.Call("POST", "/reset");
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
        ASSERT_EQ(http_.Call("POST", "/reset").status, 200);  // from the start state, whatever the last case kept
        ChangeEveryPart();
        const auto reset = http_.Call("POST", QString("/reset") + c.query);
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
    const std::string counter = Counter();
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
        const auto refused = http_.Call("POST", QString("/reset") + c.query);
        EXPECT_EQ(refused.status, 400) << refused.body.toStdString();
        EXPECT_EQ(refused.json.value("error").toString().toStdString(), c.error);
    }
    EXPECT_EQ(Counter(), counter);
    ExpectClock(true);
    ExpectUnstoredOptions("manufacturing", false);
    EXPECT_FALSE(JournalEntries().isEmpty());
    EXPECT_EQ(http_.Get("/faults").json.value("faults").toArray().size(), 1);
}

// The unstored options go back to what the start's flags set, not to the design values.
TEST_F(ResetModule, UnstoredOptionsReturnToTheStartFlagsValues) {
    Start({"--module-type", "manufacturing", "--use-rtc-window", "on", "--ken-check", "off"});
    const QByteArray started = http_.Get("/options").body;
    ASSERT_EQ(http_.Call("PUT", "/options", R"({"moduleType":"vending","useRtcWindow":false,"kenCheck":true})").status,
              200);
    ASSERT_NE(http_.Get("/options").body, started);

    ASSERT_EQ(http_.Call("POST", "/reset").status, 200);
    const auto options = http_.Get("/options");
    EXPECT_EQ(options.body, started);
    EXPECT_EQ(options.json.value("moduleType").toString(), "manufacturing");
    EXPECT_TRUE(options.json.value("useRtcWindow").toBool());
    EXPECT_FALSE(options.json.value("kenCheck").toBool());
}

}  // namespace
}  // namespace zub6::control::test
