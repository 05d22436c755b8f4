// The control plane of the real zub6 over HTTP on loopback, with real POS connections beside it: each
// fault action as the POS sees it, before and after, the journal under many connections, waiting for
// an entry, reset to factory bytes under a connected POS, the moved, held and advanced clock, bad
// requests, and settings that cannot be read.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "support/ControlledModule.h"

namespace zub6::control::test {
namespace {

using pos::PosClient;
using pos::Status;
using zub6::e2e::FreeTcpPort;
using zub6::e2e::ModuleProcess;

// Long enough for a reply on loopback, short enough to wait out where none comes.
constexpr int kNoReplyWaitMs = 1500;

// A log file's text with its time stamps left out, for comparing two logs written at different times.
std::string WithoutTimes(std::string text) {
    for (std::size_t at = text.find("TIMESTAMP="); at != std::string::npos; at = text.find("TIMESTAMP=", at + 1)) {
        const std::size_t end = text.find('\n', at);
        text.erase(at + 10, (end == std::string::npos ? text.size() : end) - (at + 10));
    }
    return text;
}

class ControlModule : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& extra = {}) { ASSERT_TRUE(module_.Start(extra)); }

    // The module still answers a POS on a new connection.
    void ExpectServing() {
        auto pos = module_.Connect();
        ASSERT_TRUE(pos);
        const auto outcome = pos->Transact("GL?RS", kReplyWaitMs);
        EXPECT_EQ(outcome.status, Status::Ok) << outcome.error;
        EXPECT_EQ(outcome.reply.text, "GL!RS00");
    }

    QJsonArray Journal(const QString& query = "since=0&limit=10000") {
        const auto answer = module_.http.Get("/journal?" + query);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.json.value("entries").toArray();
    }

    ControlledModule module_;
};

TEST_F(ControlModule, EachFaultActionReachesThePosAsItSays) {
    Start();
    struct Case {
        const char* rule;
        Status seen;          // what the POS's client makes of it
        const char* text;     // the reply text the POS read ("" when none)
        bool connectionKept;  // the same connection answers the next command
    };
    const Case cases[] = {
        {R"({"match":{"mnemonic":"SM?QD"},"action":"silence"})", Status::Timeout, "", true},
        {R"({"match":{"mnemonic":"SM?QD"},"action":"drop"})", Status::TransportError, "", false},
        {R"({"match":{"mnemonic":"SM?QD"},"action":"partial"})", Status::TransportError, "", false},
        {R"({"match":{"mnemonic":"SM?QD"},"action":"bad-check"})", Status::BadReply, "", true},
        {R"({"match":{"mnemonic":"SM?QD","transport":"tcp"},"action":"reply","reply":"SM!QD00D20300101120000~N7~"})",
         Status::Ok, "SM!QD00D20300101120000~N7~", true},
        {R"({"match":{"mnemonic":"SM?QD","transport":"serial"},"action":"drop"})", Status::Ok, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        module_.AddRule(c.rule);
        auto pos = module_.Connect();
        const auto outcome = pos->Transact("SM?QD", kNoReplyWaitMs);
        EXPECT_EQ(outcome.status, c.seen) << outcome.error;
        if (c.seen == Status::Ok && *c.text) {
            EXPECT_EQ(outcome.reply.text, c.text);
        }
        if (c.seen == Status::BadReply) {
            EXPECT_EQ(outcome.reply.text.substr(0, 7), "SM!QD00");  // the real reply
        }
        const auto next = pos->Transact("GL?RS", kNoReplyWaitMs);
        EXPECT_EQ(next.status == Status::Ok, c.connectionKept) << next.error;
    }
    // The journal shows what the POS got: the partial reply's first half, nothing for silence and drop.
    std::map<std::string, QJsonObject> byFault;
    for (const auto& e : Journal()) byFault[e.toObject().value("fault").toString().toStdString()] = e.toObject();
    EXPECT_TRUE(byFault["silence"].value("reply").isNull());
    EXPECT_TRUE(byFault["drop"].value("reply").isNull());
    const int whole = byFault["bad-check"].value("replyBytes").toInt();
    EXPECT_EQ(byFault["partial"].value("replyBytes").toInt(), whole / 2);
    EXPECT_EQ(byFault["reply"].value("reply").toString(), "SM!QD00D20300101120000~N7~");
    // Every rule was used once and went; the serial one never matched.
    const auto left = module_.http.Get("/faults").json.value("faults").toArray();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].toObject().value("match").toObject().value("transport").toString(), "serial");
}

TEST_F(ControlModule, DelayedReplyLetsOtherConnectionsBeServedAndHoldsItsOwn) {
    Start();
    module_.AddRule(R"({"match":{"mnemonic":"SM?QD"},"action":"delay","delayMs":2000})");
    auto delayed = module_.Connect();
    ASSERT_TRUE(delayed->SendCommand("SM?QD"));
    ASSERT_TRUE(delayed->SendCommand("GL?RS"));  // waits behind the delayed reply

    auto other = module_.Connect();
    const auto served = other->Transact("GL?RS", kReplyWaitMs);
    EXPECT_EQ(served.status, Status::Ok) << served.error;
    // Served while the delayed connection has still nothing.
    EXPECT_EQ(delayed->ReadReply(200).status, Status::Timeout);

    const auto first = delayed->ReadReply(kReplyWaitMs);
    EXPECT_EQ(first.status, Status::Ok) << first.error;
    EXPECT_EQ(first.reply.text.substr(0, 7), "SM!QD00");
    const auto second = delayed->ReadReply(kReplyWaitMs);
    EXPECT_EQ(second.reply.text, "GL!RS00");
    const auto entries = Journal("since=0&mnemonic=SM?QD");
    ASSERT_EQ(entries.size(), 1);
    EXPECT_GE(entries[0].toObject().value("micros").toInteger(), 2'000'000);
}

TEST_F(ControlModule, AfterStoresTheTokenTheDroppedPosNeverGotBeforeStoresNothing) {
    Start();
    struct Case {
        const char* when;
        int counterStep;
    };
    // The counter counts down with each token stored.
    for (const Case c : {Case{"before", 0}, Case{"after", -1}}) {
        SCOPED_TRACE(c.when);
        const long long counterBefore = std::stoll(module_.Counter());
        module_.AddRule(QByteArray(R"({"match":{"mnemonic":"SM?VC"},"action":"drop","when":")") + c.when + "\"}");
        auto pos = module_.Connect();
        EXPECT_EQ(pos->Transact(kCredit, kNoReplyWaitMs).status, Status::TransportError);
        EXPECT_EQ(std::stoll(module_.Counter()), counterBefore + c.counterStep);
    }
}

TEST_F(ControlModule, JournalKeepsEveryExchangeOfSixteenConnectionsOnceAndInOrder) {
    Start();
    constexpr int kConnections = 16;
    constexpr int kCommands = 12;
    std::vector<std::unique_ptr<PosClient>> clients;
    // A character, not a one-letter string, in front: GCC 12 at -O3 takes "x" + std::string for an
    // overlapping copy (a false -Wrestrict), which the project's -Werror builds refuse.
    for (int i = 0; i < kConnections; ++i) clients.push_back(module_.Connect(1, 'T' + std::to_string(100 + i)));
    // Every connection sends all its commands at once, so they interleave at the module.
    for (int n = 0; n < kCommands; ++n)
        for (auto& client : clients) ASSERT_TRUE(client->SendCommand("GL?RS" + std::to_string(1000 + n)));
    for (auto& client : clients)
        for (int n = 0; n < kCommands; ++n) ASSERT_EQ(client->ReadReply(kReplyWaitMs).status, Status::Ok);

    std::map<std::string, std::vector<std::string>> byTag;
    std::map<std::string, std::set<qint64>> connectionsOfTag;
    for (const auto& e : Journal()) {
        const auto entry = e.toObject();
        const std::string tag = entry.value("tag").toString().toStdString();
        byTag[tag].push_back(entry.value("request").toString().toStdString());
        connectionsOfTag[tag].insert(entry.value("connection").toObject().value("id").toInteger());
        EXPECT_EQ(entry.value("reply").toString(), "GL!RS00");
    }
    ASSERT_EQ(byTag.size(), static_cast<std::size_t>(kConnections));
    for (const auto& [tag, requests] : byTag) {
        SCOPED_TRACE(tag);
        std::vector<std::string> expected;
        for (int n = 0; n < kCommands; ++n) expected.push_back("GL?RS" + std::to_string(1000 + n));
        EXPECT_EQ(requests, expected);
        EXPECT_EQ(connectionsOfTag[tag].size(), 1u);
    }
}

TEST_F(ControlModule, WaitingJournalRequestWakesWhenTheExchangeArrives) {
    Start();
    const qint64 last = module_.http.Get("/journal").json.value("last").toInteger();
    QNetworkReply* waiting =
        module_.http.Begin("GET", QString("/journal?since=%1&mnemonic=SM?QD&wait=30000").arg(last));
    auto pos = module_.Connect();
    ASSERT_EQ(pos->Transact("GL?RS", kReplyWaitMs).status, Status::Ok);  // not the one waited for
    ASSERT_EQ(pos->Transact("SM?QD", kReplyWaitMs).status, Status::Ok);
    const auto answer = HttpClient::Finish(waiting);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const auto entries = answer.json.value("entries").toArray();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].toObject().value("request").toString(), "SM?QD");

    // Nothing arrives: the answer comes when the time is up, empty.
    const auto empty = module_.http.Get(QString("/journal?since=%1&wait=300").arg(last + 10));
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.json.value("entries").toArray().isEmpty());
}

TEST_F(ControlModule, ResetGivesFactoryBytesWhileAPosStaysConnected) {
    Start();
    std::map<std::string, std::string> factory;
    for (const char* f : kSettingsFiles) factory[f] = zub6::test::ReadFile(module_.dir.File(f));
    EXPECT_FALSE(std::filesystem::exists(module_.dir.File("ZUB6LOG.INI")));

    auto pos = module_.Connect();
    ASSERT_EQ(pos->Transact(kCredit, kReplyWaitMs).reply.text.substr(0, 7), "SM!VC00");  // the counter moves
    ASSERT_EQ(pos->Transact("SM?CI", kReplyWaitMs).status, Status::Ok);                  // an event is logged
    const std::string firstEventLog = WithoutTimes(zub6::test::ReadFile(module_.dir.File("ZUB6LOG.INI")));
    ASSERT_EQ(module_.http.Call("PUT", "/options", R"({"keyAgreement":"ephemeral","enforceSpeedLimit":true})").status,
              200);
    module_.AddRule(R"({"action":"silence","times":null,"match":{"mnemonic":"SM?PM","transport":"serial"}})");
    ASSERT_NE(zub6::test::ReadFile(module_.dir.File("ZUB6CONF.INI")), factory["ZUB6CONF.INI"]);

    const auto reset = module_.http.Call("POST", "/reset");
    ASSERT_EQ(reset.status, 200) << reset.body.toStdString();
    for (const char* f : kSettingsFiles) {
        if (std::string_view(f) != "ZUB6LOG.INI") {
            EXPECT_EQ(zub6::test::ReadFile(module_.dir.File(f)), factory[f]) << f;
        }
    }
    EXPECT_TRUE(module_.http.Get("/faults").json.value("faults").toArray().isEmpty());
    EXPECT_TRUE(Journal().isEmpty());
    const auto state = module_.http.Get("/state").json;
    EXPECT_EQ(state.value("options").toObject().value("keyAgreement").toString(), "deterministic");
    // The event log is there, without entries: read as a fresh module's, which has no file yet.
    EXPECT_TRUE(std::filesystem::exists(module_.dir.File("ZUB6LOG.INI")));
    EXPECT_TRUE(state.value("events").toArray().isEmpty());
    EXPECT_EQ(pos->Transact("SM?QLN0~", kReplyWaitMs).reply.text, "SM!QL45");

    // The same connection goes on, with the factory counter.
    const auto after = pos->Transact("SM?CQ", kReplyWaitMs);
    EXPECT_EQ(after.status, Status::Ok) << after.error;
    EXPECT_EQ(module_.Counter(), "1999999999");
    // The first event after the reset leaves the log file as a fresh module's first event does.
    ASSERT_EQ(pos->Transact("SM?CI", kReplyWaitMs).status, Status::Ok);
    EXPECT_EQ(WithoutTimes(zub6::test::ReadFile(module_.dir.File("ZUB6LOG.INI"))), firstEventLog);
}

// After a reset the next event never has to create the log file, which ends the module where its folder
// cannot take a new file: with the log's rewrite blocked (a folder at its temporary name, as a full disk
// would), the event is shown and reported, and the module answers on.
TEST_F(ControlModule, AfterAResetAnEventThatCannotBeWrittenDoesNotEndTheModule) {
    Start();
    ASSERT_EQ(module_.http.Call("POST", "/reset").status, 200);
    std::filesystem::create_directory(module_.dir.File(".ZUB6LOG.INI.tmp"));
    auto pos = module_.Connect();
    const auto refused = pos->Transact("SM?KDN99~", kReplyWaitMs);
    EXPECT_EQ(refused.status, Status::Ok) << refused.error;
    EXPECT_EQ(refused.reply.text, "SM!KD22");
    ExpectServing();
    EXPECT_TRUE(module_.process->WaitForOutput("Delete Key:SM!KD22"));
    EXPECT_NE(module_.process->Errors().find("The event log could not be written: " + module_.dir.File("ZUB6LOG.INI")),
              std::string::npos)
        << module_.process->Errors();
    std::filesystem::remove(module_.dir.File(".ZUB6LOG.INI.tmp"));
}

// A settings file that cannot be read (a folder in its place) is answered 500 naming it, like one that
// cannot be written; a reset that cannot read the link settings it keeps changes no file.
TEST_F(ControlModule, SettingsThatCannotBeReadAreAnswered500NamingTheFile) {
    Start();
    const struct {
        const char* file;
        const char* method;
        const char* path;
        const char* error;  // the error text begins so
    } cases[] = {
        {"ZUB6.INI", "GET", "/state", "Could not read "},
        {"ZUB6CONF.INI", "GET", "/state", "Could not read "},
        {"ZUB6CONF.INI", "POST", "/reset", "not reset: "},
        {"ZUB6EPH.INI", "PUT", "/options", "Could not read "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " with " + c.file + " unreadable");
        std::map<std::string, std::string> before;
        for (const char* f : kSettingsFiles) before[f] = zub6::test::ReadFile(module_.dir.File(f));
        std::filesystem::rename(module_.dir.File(c.file), module_.dir.File(std::string(c.file) + ".away"));
        std::filesystem::create_directory(module_.dir.File(c.file));
        const QByteArray body = std::string_view(c.path) == "/options" ? R"({"keyAgreement":"ephemeral"})" : "";
        const auto answer = module_.http.Call(c.method, c.path, body);
        std::filesystem::remove(module_.dir.File(c.file));
        std::filesystem::rename(module_.dir.File(std::string(c.file) + ".away"), module_.dir.File(c.file));

        EXPECT_EQ(answer.status, 500) << answer.body.toStdString();
        const std::string error = answer.json.value("error").toString().toStdString();
        EXPECT_EQ(error.rfind(c.error + module_.dir.File(c.file), 0), 0u) << error;
        EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
        EXPECT_EQ(answer.json.value("file").toString().toStdString(), module_.dir.File(c.file));
        for (const char* f : kSettingsFiles) EXPECT_EQ(zub6::test::ReadFile(module_.dir.File(f)), before[f]) << f;
        EXPECT_EQ(module_.http.Get("/state").status, 200);
    }
    EXPECT_EQ(module_.http.Get("/options").json.value("keyAgreement").toString(), "deterministic");
    ExpectServing();
}

TEST_F(ControlModule, MovedClockExpiresTheRegisterAndShowsInTheDateQuery) {
    Start();
    auto pos = module_.Connect();
    ASSERT_EQ(pos->Transact(kCredit, kReplyWaitMs).reply.text.substr(0, 7), "SM!VC00");
    // Register 1 issues until 20990101T000000Z.
    const auto moved = module_.http.Call("PUT", "/clock", R"({"now":"20990102T103000Z"})");
    ASSERT_EQ(moved.status, 200) << moved.body.toStdString();
    EXPECT_EQ(pos->Transact(kCredit, kReplyWaitMs).reply.text, "SM!VC41");
    EXPECT_EQ(pos->Transact("SM?QD", kReplyWaitMs).reply.text.substr(0, 16), "SM!QD00D20990102");
    EXPECT_EQ(module_.http.Get("/health").json.value("clock").toString().left(8), "20990102");

    ASSERT_EQ(module_.http.Call("DELETE", "/clock").status, 200);
    EXPECT_EQ(module_.http.Get("/clock").json.value("offsetSeconds").toInteger(), 0);
}

// The date the module gives the POS: the "D" field of SM?QD's reply.
std::string QueriedDate(PosClient& pos) {
    const std::string reply = pos.Transact("SM?QD", kReplyWaitMs).reply.text;
    EXPECT_EQ(reply.substr(0, 8), "SM!QD00D") << reply;
    return reply.substr(8, 14);
}

TEST_F(ControlModule, FrozenClockHoldsTheDateQueryAndAnAdvanceMovesIt) {
    Start();
    auto pos = module_.Connect();
    ASSERT_TRUE(pos);
    const auto frozen = module_.http.Call("PUT", "/clock", R"({"now":"2031-06-01T12:00:00Z","frozen":true})");
    ASSERT_EQ(frozen.status, 200) << frozen.body.toStdString();
    EXPECT_TRUE(module_.http.Get("/clock").json.value("frozen").toBool());
    EXPECT_TRUE(module_.http.Get("/health").json.value("clockFrozen").toBool());
    const std::string first = QueriedDate(*pos);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(QueriedDate(*pos), first);
    EXPECT_EQ(first, "20310601120000");

    const auto advanced = module_.http.Call("POST", "/clock/advance", R"({"seconds":86400})");
    ASSERT_EQ(advanced.status, 200) << advanced.body.toStdString();
    EXPECT_EQ(advanced.json.value("now").toString(), "20310602T120000Z");
    EXPECT_EQ(QueriedDate(*pos), "20310602120000");

    // Let go, it runs on from where it was held; DELETE goes back to the machine's clock, running.
    const auto running = module_.http.Call("PUT", "/clock", R"({"frozen":false})");
    ASSERT_EQ(running.status, 200) << running.body.toStdString();
    EXPECT_FALSE(running.json.value("frozen").toBool());
    EXPECT_EQ(QueriedDate(*pos).substr(0, 8), "20310602");
    ASSERT_EQ(module_.http.Call("PUT", "/clock", R"({"frozen":true})").status, 200);
    const auto reset = module_.http.Call("DELETE", "/clock");
    EXPECT_FALSE(reset.json.value("frozen").toBool());
    EXPECT_EQ(reset.json.value("offsetSeconds").toInteger(), 0);
}

TEST_F(ControlModule, AnAdvancePastTheRegistersEndRefusesItAsExpired) {
    Start();
    auto pos = module_.Connect();
    ASSERT_TRUE(pos);
    // Register 1 issues until 20990101T000000Z: a minute before, held, it still issues.
    ASSERT_EQ(module_.http.Call("PUT", "/clock", R"({"now":"2098-12-31T23:59:00Z","frozen":true})").status, 200);
    EXPECT_EQ(pos->Transact(kCredit, kReplyWaitMs).reply.text.substr(0, 7), "SM!VC00");
    ASSERT_EQ(module_.http.Call("POST", "/clock/advance", R"({"seconds":120})").status, 200);
    EXPECT_EQ(pos->Transact(kCredit, kReplyWaitMs).reply.text, "SM!VC41");
    EXPECT_EQ(QueriedDate(*pos), "20990101000100");
}

TEST_F(ControlModule, ClockTakesBothIsoFormsAndZOrAnOffsetGivesTheInstantAsTheFilesWriteIt) {
    Start();
    struct Case {
        const char* now;
        const char* reads;  // the clock's reading after it, or nullptr for a 400 naming "now"
    };
    const Case cases[] = {
        {"20310601T120000Z", "20310601T120000Z"},
        {"2031-06-01T12:00:00Z", "20310601T120000Z"},
        {"2031-06-01T14:00:00+02:00", "20310601T120000Z"},
        {"2031-06-01T12:00:00+00:00", "20310601T120000Z"},
        {"2031-06-01T12:00:00-00:00", "20310601T120000Z"},
        {"2031-06-01T00:30:00+01:00", "20310531T233000Z"},
        {"2031-05-31T20:15:00-03:45", "20310601T000000Z"},
        {"2032-02-29T12:00:00Z", "20320229T120000Z"},
        {"0001-01-01T01:00:00+01:00", "00010101T000000Z"},
        {"9998-12-31T23:59:59Z", "99981231T235959Z"},
        {"", nullptr},
        {"tomorrow", nullptr},
        {"2031-06-01T12:00:00", nullptr},  // no zone: which instant is not said
        {"20310601T120000", nullptr},
        {"20310601X120000Q", nullptr},      // the basic form's T and Z are required
        {"20310601T120000+0200", nullptr},  // the basic form takes no offset
        {"2031-06-01 12:00:00Z", nullptr},
        {"2031-06-01t12:00:00z", nullptr},
        {"2031-06-01T12:00:00.5Z", nullptr},
        {"2031-06-01T12:00Z", nullptr},
        {"2031-06-01T12:00:00+0200", nullptr},
        {"2031-06-01T12:00:00+02", nullptr},
        {"2031-06-01T12:00:00+24:00", nullptr},
        {"2031-06-01T12:00:00+02:60", nullptr},
        {"2031-06-01T120000Z", nullptr},
        {"+2031-06-01T12:00:00Z", nullptr},
        {"2031-02-29T12:00:00Z", nullptr},
        {"2031-06-01T24:00:00Z", nullptr},
        {"2031-06-01T12:00:60Z", nullptr},
        {"0001-01-01T00:30:00+01:00", nullptr},  // before year 1
        {"9998-12-31T23:59:59-00:01", nullptr},  // no year's room left to run
        {"99991231T235958Z", nullptr},
    };
    ASSERT_EQ(module_.http.Call("PUT", "/clock", R"({"now":"20400101T000000Z","frozen":true})").status, 200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        const QByteArray body = "{\"now\":\"" + QByteArray(c.now) + "\"}";
        const auto answer = module_.http.Call("PUT", "/clock", body);
        if (c.reads) {
            EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
            EXPECT_EQ(module_.http.Get("/clock").json.value("now").toString().toStdString(), c.reads);
            ASSERT_EQ(module_.http.Call("PUT", "/clock", R"({"now":"20400101T000000Z"})").status, 200);
        } else {
            EXPECT_EQ(answer.status, 400) << answer.body.toStdString();
            EXPECT_TRUE(answer.json.value("error").toString().startsWith("now")) << answer.body.toStdString();
            EXPECT_EQ(module_.http.Get("/clock").json.value("now").toString(), "20400101T000000Z") << "unchanged";
        }
    }
}

TEST_F(ControlModule, BadClockBodiesAreRefusedNamingTheFieldAndLeaveTheClock) {
    Start();
    ASSERT_EQ(module_.http.Call("PUT", "/clock", R"({"now":"9998-12-31T00:00:00Z","frozen":true})").status, 200);
    struct Case {
        const char* path;
        QByteArray body;
        const char* named;  // at the start of the error text
    };
    const Case cases[] = {
        {"/clock", "{}", "body"},
        {"/clock", R"({"now":20310601})", "now"},
        {"/clock", R"({"frozen":"yes"})", "frozen"},
        {"/clock", R"({"frozen":1})", "frozen"},
        {"/clock", R"({"frozen":null})", "frozen"},
        {"/clock", R"({"offsetSeconds":1.5})", "offsetSeconds"},
        {"/clock", R"({"offsetSeconds":4000000000})", "offsetSeconds"},
        {"/clock", R"({"now":"20310601T120000Z","offsetSeconds":0})", "body"},
        {"/clock", R"({"frozen":false,"speed":2})", "speed"},
        {"/clock/advance", "{}", "seconds"},
        {"/clock/advance", R"({"seconds":"60"})", "seconds"},
        {"/clock/advance", R"({"seconds":0.5})", "seconds"},
        {"/clock/advance", R"({"seconds":null})", "seconds"},
        {"/clock/advance", R"({"seconds":4000000000})", "seconds"},
        {"/clock/advance", R"({"seconds":86400})", "seconds"},  // into 9999: no year's room left to run
        {"/clock/advance", R"({"seconds":60,"minutes":1})", "minutes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body.toStdString());
        const auto answer = module_.http.Call(c.path == std::string("/clock") ? "PUT" : "POST", c.path, c.body);
        EXPECT_EQ(answer.status, 400) << answer.body.toStdString();
        EXPECT_TRUE(answer.json.value("error").toString().startsWith(c.named)) << answer.body.toStdString();
    }
    const auto clock = module_.http.Get("/clock").json;
    EXPECT_EQ(clock.value("now").toString(), "99981231T000000Z");
    EXPECT_TRUE(clock.value("frozen").toBool());
    EXPECT_EQ(module_.http.Call("GET", "/clock/advance").status, 405);
}

TEST_F(ControlModule, BadRequestsAreRefusedAndThePosIsStillServed) {
    Start({"--control-token", "s3cret"});
    HttpClient anonymous(module_.httpPort);
    HttpClient wrongToken(module_.httpPort, "guess");
    HttpClient client(module_.httpPort, "s3cret");
    struct Case {
        HttpClient* by;
        const char* method;
        const char* path;
        QByteArray body;
        int status;
        const char* named;  // in the error text
    };
    const Case cases[] = {
        {&anonymous, "GET", "/health", {}, 401, "token"},
        {&wrongToken, "GET", "/state", {}, 401, "token"},
        {&anonymous, "POST", "/faults", R"({"action":"drop"})", 401, "token"},
        {&client, "POST", "/faults", "{not json", 400, "not JSON"},
        {&client, "POST", "/faults", "[1,2]", 400, "object"},
        {&client, "POST", "/faults", R"({"action":"explode"})", 400, "action"},
        {&client, "POST", "/faults", R"({"action":"drop","times":-1})", 400, "times"},
        {&client, "POST", "/faults", R"({"action":"drop","times":"2"})", 400, "times"},
        {&client, "POST", "/faults", R"({"action":"drop","probability":1.5})", 400, "probability"},
        {&client, "POST", "/faults", R"({"action":"drop","colour":"red"})", 400, "colour"},
        {&client, "POST", "/faults", R"({"action":"drop","match":{"mnemonic":"SM?VCX"}})", 400, "match.mnemonic"},
        {&client, "POST", "/faults", R"({"action":"drop","match":{"transport":"usb"}})", 400, "match.transport"},
        {&client, "POST", "/faults", R"({"action":"partial","when":"before"})", 400, "when"},
        {&client, "POST", "/faults", R"({"action":"reply"})", 400, "reply"},
        // A character beyond Latin-1 has no byte to go out as.
        {&client, "POST", "/faults", "{\"action\":\"reply\",\"reply\":\"SM!QD00\u20ac\"}", 400, "reply"},
        {&client, "POST", "/faults", "{\"action\":\"reply\",\"reply\":\"" + QByteArray(70 * 1024, 'A') + "\"}", 413,
         "body"},
        {&client, "PUT", "/options", R"({"fixRnd":"yes"})", 400, "fixRnd"},
        {&client, "PUT", "/options", R"({"moduleType":"toaster"})", 400, "moduleType"},
        {&client, "PUT", "/clock", R"({"now":"tomorrow"})", 400, "now"},
        {&client, "PUT", "/clock", R"({"now":"20300101T000000Z","offsetSeconds":5})", 400, "either"},
        // Two seconds later the clock would need a fifth digit for its year.
        {&client, "PUT", "/clock", R"({"now":"99991231T235958Z"})", 400, "now"},
        {&client, "GET", "/journal?limit=0", {}, 400, "limit"},
        {&client, "GET", "/journal?colour=red", {}, 400, "colour"},
        {&client, "DELETE", "/faults/99", {}, 404, "99"},
        {&client, "DELETE", "/health", {}, 405, "GET"},
        {&client, "GET", "/nowhere", {}, 404, "endpoint"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body.left(60).toStdString());
        const auto answer = c.by->Call(c.method, c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body.toStdString();
        EXPECT_TRUE(answer.json.value("error").toString().contains(c.named)) << answer.body.toStdString();
    }
    EXPECT_TRUE(client.Get("/faults").json.value("faults").toArray().isEmpty());
    ExpectServing();
    EXPECT_EQ(client.Get("/health").json.value("ready").toBool(), true);
}

TEST_F(ControlModule, FaultRulesStopAtTheirCapAndTheRefusalNamesIt) {
    Start();
    // Rules that never apply: each would still be looked at for every exchange.
    const QByteArray never = R"({"match":{"mnemonic":"SM?PM","transport":"serial"},"action":"silence","times":null})";
    qint64 lastId = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto added = module_.http.Call("POST", "/faults", never);
        ASSERT_EQ(added.status, 201) << "rule " << i << ": " << added.body.toStdString();
        lastId = added.json.value("id").toInteger();
    }
    const auto refused = module_.http.Call("POST", "/faults", never);
    EXPECT_EQ(refused.status, 400) << refused.body.toStdString();
    EXPECT_TRUE(refused.json.value("error").toString().contains("1000")) << refused.body.toStdString();
    EXPECT_EQ(module_.http.Get("/faults").json.value("faults").toArray().size(), 1000);

    // One place free again: one more is taken.
    ASSERT_EQ(module_.http.Call("DELETE", QString("/faults/%1").arg(lastId)).status, 200);
    EXPECT_EQ(module_.http.Call("POST", "/faults", never).status, 201);
    ExpectServing();
}

// The metric's lines for one name, as "labels value".
std::set<std::string> MetricLines(const QByteArray& text, const std::string& name) {
    std::set<std::string> lines;
    for (const auto& line : text.split('\n'))
        if (line.startsWith(QByteArray::fromStdString(name + "{"))) lines.insert(line.mid(name.size()).toStdString());
    return lines;
}

TEST_F(ControlModule, MetricsLabelOnlyTheCommandsOfTheTablesAndTheRestAsOther) {
    Start();
    auto pos = module_.Connect();
    for (const char* command : {"SM?QD", "SM?ZZ", "XX?AB", "SM?QQ", "GL?RS"})
        ASSERT_EQ(pos->Transact(command, kReplyWaitMs).status, Status::Ok) << command;
    const auto metrics = module_.http.Get("/metrics");
    ASSERT_EQ(metrics.status, 200);
    const auto lines = MetricLines(metrics.body, "zub6_commands_total");
    EXPECT_EQ(lines,
              (std::set<std::string>{R"({mnemonic="GL?RS",status="00"} 1)", R"({mnemonic="SM?QD",status="00"} 1)",
                                     R"({mnemonic="other",status="21"} 3)"}))
        << metrics.body.toStdString();
}

TEST_F(ControlModule, TokensIssuedCountsWhatTheModuleIssuedNotWhatThePosReceived) {
    Start();
    struct Step {
        const char* rule;   // in force for the purchase ("" for none)
        const char* count;  // zub6_tokens_issued_total{class="0"} after it
    };
    const Step steps[] = {
        // Issued and stored; the POS never got it.
        {R"({"match":{"mnemonic":"SM?VC"},"action":"drop","when":"after"})", "1"},
        // Not run: a made-up token reached the POS, none was issued.
        {R"({"match":{"mnemonic":"SM?VC"},"action":"reply","when":"before","reply":"SM!VC00P12345678901234567890~"})",
         "1"},
        {"", "2"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.rule);
        if (*step.rule) module_.AddRule(step.rule);
        auto pos = module_.Connect();
        static_cast<void>(pos->Transact(kCredit, kNoReplyWaitMs));
        const auto metrics = module_.http.Get("/metrics");
        EXPECT_EQ(MetricLines(metrics.body, "zub6_tokens_issued_total"),
                  (std::set<std::string>{std::string(R"({class="0"} )") + step.count}))
            << metrics.body.toStdString();
    }
}

TEST_F(ControlModule, AReplyInFlightWhenTheJournalIsEmptiedStaysOutOfIt) {
    Start();
    const struct Case {
        const char* method;
        const char* path;
    } cases[] = {{"POST", "/reset"}, {"DELETE", "/journal"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        module_.AddRule(R"({"match":{"mnemonic":"SM?QD"},"action":"delay","delayMs":1000})");
        auto pos = module_.Connect();
        ASSERT_TRUE(pos->SendCommand("SM?QD"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // taken up, its reply held
        ASSERT_EQ(module_.http.Call(c.method, c.path).status, 200);
        const auto held = pos->ReadReply(kReplyWaitMs);
        ASSERT_EQ(held.status, Status::Ok) << held.error;
        EXPECT_EQ(held.reply.text.substr(0, 7), "SM!QD00");
        EXPECT_TRUE(Journal().isEmpty());
        // What comes after the emptying is journaled as ever.
        ASSERT_EQ(pos->Transact("GL?RS", kReplyWaitMs).status, Status::Ok);
        EXPECT_EQ(Journal().size(), 1);
        ASSERT_EQ(module_.http.Call("DELETE", "/journal").status, 200);
    }
}

TEST(ControlStartUp, AnAddressOffLoopbackWithoutATokenIsRefused) {
    zub6::test::TempDir dir;
    ModuleProcess module(dir.path().string(),
                         {"--accept-conditions", "--protocol", "tcp", "--tcp-port", std::to_string(FreeTcpPort()),
                          "--control-port", std::to_string(FreeTcpPort()), "--control-address", "0.0.0.0"});
    EXPECT_FALSE(module.Ready());
    EXPECT_EQ(module.WaitForExit(), 1);
    EXPECT_NE(module.Errors().find("--control-token"), std::string::npos) << module.Errors();
}

// The Control: line is a URL that reaches the control plane, an IPv6 address in brackets.
TEST(ControlStartUp, TheControlLineIsTheUrlThatReachesIt) {
    for (const auto& [address, shown] : std::vector<std::pair<std::string, std::string>>{
             {"127.0.0.1", "http://127.0.0.1:"}, {"::1", "http://[::1]:"}}) {
        SCOPED_TRACE(address);
        zub6::test::TempDir dir;
        ModuleProcess module(dir.path().string(),
                             {"--accept-conditions", "--protocol", "tcp", "--tcp-port", std::to_string(FreeTcpPort()),
                              "--control-port", "0", "--control-address", address});
        ASSERT_TRUE(module.Ready()) << module.Errors();
        const std::string output = module.Output();
        const auto line = output.find("Control: ");
        ASSERT_NE(line, std::string::npos) << output;
        const std::string url = output.substr(line + 9, output.find('\n', line) - line - 9);
        EXPECT_EQ(url.rfind(shown, 0), 0u) << url;
        QNetworkAccessManager manager;
        const auto answer =
            HttpClient::Finish(manager.get(QNetworkRequest(QUrl(QString::fromStdString(url + "/health")))));
        EXPECT_EQ(answer.status, 200) << url;
    }
}

}  // namespace
}  // namespace zub6::control::test
