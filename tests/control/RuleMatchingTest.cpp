// Fault rules of the real zub6 over HTTP with real POS connections: matching on connection, peer, tag
// and the request's text, a regular expression built to backtrack against a request near the packet
// limit, skip and the order rules were added in, the seeded draw across two modules, rules from a file at
// start, and a bad value of every rule field refused naming it while the POS is served.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <string>
#include <vector>

#include "support/ControlledModule.h"

namespace zub6::control::test {
namespace {

using pos::PosClient;
using pos::Status;
using zub6::e2e::FreeTcpPort;
using zub6::e2e::ModuleProcess;

// What a rule of these tests puts in the command's place.
const char* const kFaulted = "SM!XX99";

// A module on TCP listening on every local address (as it does by default), so that a POS on 127.0.0.1
// reaches it over the dual-stack listener.
struct RulesModule : ControlledModule {
    RulesModule() : ControlledModule(Listen::AllAddresses) {}

    // The newest journal entry.
    QJsonObject LastEntry() {
        const auto entries = http.Get("/journal?limit=10000").json.value("entries").toArray();
        return entries.isEmpty() ? QJsonObject() : entries.last().toObject();
    }
};

// Whether the POS got the rule's reply in place of the module's own.
bool Faulted(PosClient& pos, const std::string& command) {
    const auto outcome = pos.Transact(command, kReplyWaitMs);
    EXPECT_EQ(outcome.status, Status::Ok) << command << ": " << outcome.error;
    return outcome.reply.text == kFaulted;
}

QByteArray Rule(const QString& match, const QString& rest = {}) {
    return QString(R"({"match":%1,"action":"reply","when":"before","reply":"%2","times":null%3})")
        .arg(match, kFaulted, rest.isEmpty() ? QString() : ',' + rest)
        .toUtf8();
}

TEST(RuleMatching, EachMatchFieldCatchesOnlyTheExchangesItNames) {
    RulesModule m;
    ASSERT_TRUE(m.Start());
    auto a = m.Connect(1, "T00j");
    auto b = m.Connect(1, "T00k");
    ASSERT_TRUE(a && b);
    // Each connection's number and peer as the journal shows them: an IPv4 peer without "::ffff:".
    QJsonObject connectionOf[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(Faulted(i == 0 ? *a : *b, "GL?RS"));
        connectionOf[i] = m.LastEntry().value("connection").toObject();
        EXPECT_TRUE(connectionOf[i].value("peer").toString().startsWith("127.0.0.1:"))
            << connectionOf[i].value("peer").toString().toStdString();
    }
    const qint64 idA = connectionOf[0].value("id").toInteger();
    const QString peerB = connectionOf[1].value("peer").toString();

    struct Case {
        QString match;
        std::string sentByA, sentByB;
        bool faultsA, faultsB;
    };
    const Case cases[] = {
        {QString(R"({"connection":%1})").arg(idA), "GL?RS", "GL?RS", true, false},
        {QString(R"({"peer":"%1"})").arg(peerB), "GL?RS", "GL?RS", false, true},
        {R"({"tag":"5430306a"})", "GL?RS", "GL?RS", true, false},  // "T00j", hex in either case
        {R"({"tag":"5430306B"})", "GL?RS", "GL?RS", false, true},
        {R"({"request":{"equals":"GL?RS1"}})", "GL?RS1", "GL?RS12", true, false},
        {R"({"request":{"startsWith":"GL?RS1"}})", "GL?RS12", "GL?RS21", true, false},
        {R"({"request":{"contains":"~N7~"}})", "SM?QDN1~N7~", "SM?QDN7~N1~", true, false},
        {R"({"request":{"matches":"^GL\\?RS\\d{3}$"}})", "GL?RS123", "GL?RS12a", true, false},
        // All that are given must hold.
        {R"({"mnemonic":"SM?QD","request":{"contains":"77"}})", "SM?QD77", "GL?RS77", true, false},
        {QString(R"({"connection":%1,"request":{"startsWith":"GL"}})").arg(idA), "SM?QD", "GL?RS", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.match.toStdString());
        m.AddRule(Rule(c.match));
        EXPECT_EQ(Faulted(*a, c.sentByA), c.faultsA);
        EXPECT_EQ(Faulted(*b, c.sentByB), c.faultsB);
        ASSERT_EQ(m.http.Call("DELETE", "/faults").status, 200);
    }
}

TEST(RuleMatching, ABacktrackingPatternAgainstAnEightKilobyteRequestIsAnsweredWithin100Ms) {
    RulesModule m;
    ASSERT_TRUE(m.Start());
    auto pos = m.Connect();
    ASSERT_TRUE(pos);
    struct Case {
        const char* pattern;  // as JSON text
        std::string tail;     // of the long request, after its run of 'a's
        const char* matching;
    };
    const Case cases[] = {
        {R"((a+)+$)", "!", "SM?QDaaa"},
        {R"((a|aa)+b)", "cb", "SM?QDaab"},
        {R"((*NO_START_OPT)(?:a|aa){1,16}b)", "", "SM?QDaab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        m.AddRule(Rule(QString(R"({"mnemonic":"SM?QD","request":{"matches":"%1"}})").arg(c.pattern)));
        // 8,150 bytes of text: the packet limit is 8,192 with the header and check digits.
        const std::string request = "SM?QD" + std::string(8145 - c.tail.size(), 'a') + c.tail;
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = pos->Transact(request, kReplyWaitMs);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(outcome.status, Status::Ok) << outcome.error;
        // The exchange went on: a bound reached counts as no match.
        EXPECT_NE(outcome.reply.text, kFaulted);
        EXPECT_LT(took, std::chrono::milliseconds(100))
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        // The same pattern still matches where it can.
        EXPECT_TRUE(Faulted(*pos, c.matching));
        ASSERT_EQ(m.http.Call("DELETE", "/faults").status, 200);
    }
    EXPECT_FALSE(Faulted(*pos, "GL?RS"));
}

TEST(RuleMatching, SkipLetsMatchingExchangesPassAndRulesApplyInTheOrderAdded) {
    RulesModule m;
    ASSERT_TRUE(m.Start());
    // The third SM?QD; meanwhile the rule added after it applies to the ones it lets pass.
    m.AddRule(R"({"match":{"mnemonic":"SM?QD"},"skip":2,"action":"reply","when":"before","reply":"SM!QD91"})");
    m.AddRule(R"({"match":{"mnemonic":"SM?QD"},"action":"reply","when":"before","reply":"SM!QD92","times":null})");
    const auto listed = m.http.Get("/faults").json;
    EXPECT_EQ(listed.value("order").toString(), "added");
    EXPECT_EQ(listed.value("faults").toArray().at(0).toObject().value("skip").toInt(), 2);

    auto pos = m.Connect();
    ASSERT_TRUE(pos);
    std::vector<std::string> seen;
    for (const char* command : {"SM?QD", "GL?RS", "SM?QD", "SM?QD", "SM?QD"})
        seen.push_back(pos->Transact(command, kReplyWaitMs).reply.text.substr(0, 7));
    EXPECT_EQ(seen, (std::vector<std::string>{"SM!QD92", "GL!RS00", "SM!QD92", "SM!QD91", "SM!QD92"}));
}

// Which of a run of SM?QD commands a rule with probability 0.5 faulted: "F" faulted, "-" not.
std::string DrawnFaults(PosClient& pos) {
    std::string pattern;
    for (int i = 0; i < 32; ++i) pattern += Faulted(pos, "SM?QD") ? 'F' : '-';
    return pattern;
}

TEST(RuleMatching, TheSameSeedGivesTwoModulesTheSameFaultsAndDeletingTheRulesForgetsIt) {
    RulesModule first, second;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    const QByteArray rule = Rule(R"({"mnemonic":"SM?QD"})", R"("probability":0.5)");
    std::string patterns[2];
    for (RulesModule* m : {&first, &second}) {
        const auto seeded = m->http.Call("PUT", "/faults/seed", R"({"seed":9007199254740991})");
        ASSERT_EQ(seeded.status, 200) << seeded.body.toStdString();
        m->AddRule(rule);
        auto pos = m->Connect();
        ASSERT_TRUE(pos);
        patterns[m == &first ? 0 : 1] = DrawnFaults(*pos);
    }
    EXPECT_EQ(patterns[0], patterns[1]);
    EXPECT_NE(patterns[0].find('F'), std::string::npos) << patterns[0];
    EXPECT_NE(patterns[0].find('-'), std::string::npos) << patterns[0];
    EXPECT_EQ(first.http.Get("/faults").json.value("seed").toInteger(), 9007199254740991);

    // Seeded again, the draws start over.
    ASSERT_EQ(first.http.Call("PUT", "/faults/seed", R"({"seed":9007199254740991})").status, 200);
    auto pos = first.Connect();
    EXPECT_EQ(DrawnFaults(*pos), patterns[0]);

    ASSERT_EQ(first.http.Call("DELETE", "/faults").status, 200);
    EXPECT_TRUE(first.http.Get("/faults").json.value("seed").isNull());
}

TEST(RuleMatching, RulesSavedFromOneModuleStartAnotherBeforeItsFirstExchange) {
    RulesModule source;
    ASSERT_TRUE(source.Start());
    source.AddRule(R"({"match":{"mnemonic":"SM?QD","transport":"tcp","tag":"54303031",)"
                   R"("request":{"startsWith":"SM?QD","matches":"^SM\\?QD$"}},"skip":1,"action":"reply",)"
                   R"("when":"before","reply":"SM!QD91","times":2,"probability":1})");
    source.AddRule(R"({"match":{"peer":"127.0.0.1:1","connection":3},"action":"drop"})");
    ASSERT_EQ(source.http.Call("PUT", "/faults/seed", R"({"seed":7})").status, 200);
    const auto saved = source.http.Get("/faults");
    ASSERT_EQ(saved.status, 200);

    // Read from a path relative to where the module was started, which --dir leaves.
    zub6::test::TempDir runIn;
    RulesModule started;
    zub6::test::WriteFile(started.dir.File("rules.json"), saved.body.toStdString());
    ASSERT_TRUE(started.Start({"--dir", runIn.File("module"), "--control-rules", "rules.json"}));
    EXPECT_EQ(started.http.Get("/faults").body, saved.body);

    auto pos = started.Connect(1, "T001");
    ASSERT_TRUE(pos);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) seen.push_back(pos->Transact("SM?QD", kReplyWaitMs).reply.text.substr(0, 7));
    EXPECT_EQ(seen, (std::vector<std::string>{"SM!QD00", "SM!QD91", "SM!QD91", "SM!QD00"}));
}

TEST(RuleMatching, ABadRulesFileStopsTheStartNamingTheRuleAndTheField) {
    const std::string drop = R"({"action":"drop"})";
    struct Case {
        std::string file;      // its text; empty: no file at all
        const char* named[2];  // in the message on standard error
    };
    const Case cases[] = {
        {"", {"rules.json", "cannot read it"}},
        {"[{\"action\":\"drop\"},", {"rules.json", "not JSON"}},
        {drop, {"a list of rules", ""}},  // one rule, not in a list
        {"[" + drop + R"(,{"action":"drop","match":{"mnemonic":"sm?vc"}}])", {"rule at index 1", "match.mnemonic"}},
        {R"([{"action":"drop","match":{"request":{"matches":"(a"}}}])", {"rule at index 0", "match.request.matches"}},
        {"[" + drop + "," + drop + R"(,{"action":"drop","skip":-1}])", {"rule at index 2", "skip"}},
        {R"({"faults":[],"order":"added","seed":"7"})", {"seed", ""}},
        {R"({"faults":[],"order":"random"})", {"order", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        zub6::test::TempDir dir;
        if (!c.file.empty()) zub6::test::WriteFile(dir.File("rules.json"), c.file);
        ModuleProcess module(dir.path().string(),
                             {"--accept-conditions", "--protocol", "tcp", "--tcp-port", std::to_string(FreeTcpPort()),
                              "--control-port", std::to_string(FreeTcpPort()), "--control-rules", "rules.json"});
        EXPECT_FALSE(module.Ready());
        EXPECT_EQ(module.WaitForExit(), 1);
        for (const char* named : c.named) EXPECT_NE(module.Errors().find(named), std::string::npos) << module.Errors();
        // Stopped before the link opened.
        EXPECT_EQ(module.Output().find("Link:"), std::string::npos) << module.Output();
    }
    zub6::test::TempDir dir;
    zub6::e2e::Launch noLink;
    noLink.waitForLink = false;
    ModuleProcess withoutPort(dir.path().string(), {"--control-rules", "rules.json"}, noLink);
    EXPECT_EQ(withoutPort.WaitForExit(), 2);
    EXPECT_NE(withoutPort.Errors().find("--control-rules needs --control-port"), std::string::npos)
        << withoutPort.Errors();
}

TEST(RuleMatching, ABadValueOfEveryRuleFieldIsRefusedNamingItWhileThePosIsServed) {
    RulesModule m;
    ASSERT_TRUE(m.Start());
    auto pos = m.Connect();
    ASSERT_TRUE(pos);
    const auto rule = [](const QByteArray& match, const QByteArray& rest = {}) {
        return R"({"action":"drop")" + (match.isEmpty() ? QByteArray() : ",\"match\":" + match) + rest + "}";
    };
    const QByteArray tooLong(8193, 'a');
    struct Case {
        const char* path;
        QByteArray body;
        const char* named;  // the error text begins so
    };
    const Case cases[] = {
        {"/faults", rule(R"({"mnemonic":"sm?vc"})"), "match.mnemonic"},
        {"/faults", rule(R"({"mnemonic":"XX?XX"})"), "match.mnemonic"},
        {"/faults", rule(R"({"connection":-1})"), "match.connection"},
        {"/faults", rule(R"({"connection":1.5})"), "match.connection"},
        {"/faults", rule(R"({"connection":"1"})"), "match.connection"},
        {"/faults", rule(R"({"peer":5})"), "match.peer"},
        {"/faults", rule(R"({"peer":""})"), "match.peer"},
        {"/faults", rule(R"({"tag":"5430303"})"), "match.tag"},
        {"/faults", rule(R"({"tag":"543030311"})"), "match.tag"},
        {"/faults", rule(R"({"tag":"T0015430"})"), "match.tag"},
        {"/faults", rule(R"({"tag":54303031})"), "match.tag"},
        {"/faults", rule(R"({"request":"SM?VC"})"), "match.request"},
        {"/faults", rule(R"({"request":{}})"), "match.request"},
        {"/faults", rule(R"({"request":{"like":"SM"}})"), "match.request.like"},
        {"/faults", rule(R"({"request":{"equals":5}})"), "match.request.equals"},
        {"/faults", rule(R"({"request":{"equals":")" + tooLong + "\"}}"), "match.request.equals"},
        {"/faults", rule(R"({"request":{"startsWith":")" + tooLong + "\"}}"), "match.request.startsWith"},
        {"/faults", rule("{\"request\":{\"contains\":\"\u20ac\"}}"), "match.request.contains"},
        {"/faults", rule(R"({"request":{"matches":"SM?VC("}})"), "match.request.matches"},
        {"/faults", rule(R"({"request":{"matches":"(*UTF)a"}})"), "match.request.matches"},
        {"/faults", rule(R"({"request":{"matches":")" + QByteArray(1025, 'a') + "\"}}"), "match.request.matches"},
        {"/faults", rule(R"({"request":{"matches":true}})"), "match.request.matches"},
        {"/faults", rule({}, R"(,"skip":-1)"), "skip"},
        {"/faults", rule({}, R"(,"skip":1.5)"), "skip"},
        {"/faults", rule({}, R"(,"skip":"2")"), "skip"},
        {"/faults", rule({}, R"(,"skip":1000000001)"), "skip"},
        {"/faults", rule({}, R"(,"id":4)"), "id"},  // given by the module
        {"/faults/seed", "{}", "seed"},
        {"/faults/seed", R"({"seed":null})", "seed"},
        {"/faults/seed", R"({"seed":-1})", "seed"},
        {"/faults/seed", R"({"seed":1.5})", "seed"},
        {"/faults/seed", R"({"seed":"1"})", "seed"},
        {"/faults/seed", R"({"seed":9007199254740992})", "seed"},
        {"/faults/seed", R"({"seed":1,"salt":2})", "salt"},
        {"/faults/seed", "[1]", "body"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.left(80).toStdString());
        const auto answer = m.http.Call(std::string_view(c.path) == "/faults" ? "POST" : "PUT", c.path, c.body);
        EXPECT_EQ(answer.status, 400) << answer.body.toStdString();
        EXPECT_TRUE(answer.json.value("error").toString().startsWith(c.named)) << answer.body.toStdString();
        // The POS on its open connection is answered between any two of them.
        EXPECT_FALSE(Faulted(*pos, "GL?RS"));
    }
    // PCRE2's message and where in the pattern.
    const auto bad = m.http.Call("POST", "/faults", rule(R"({"request":{"matches":"SM?VC("}})"));
    EXPECT_TRUE(bad.json.value("error").toString().contains("missing closing parenthesis at offset 6"))
        << bad.body.toStdString();
    const auto unknown = m.http.Call("POST", "/faults", rule(R"({"mnemonic":"sm?vc"})"));
    EXPECT_TRUE(unknown.json.value("error").toString().contains("SM?VC")) << unknown.body.toStdString();
    const auto listed = m.http.Get("/faults").json;
    EXPECT_TRUE(listed.value("faults").toArray().isEmpty());
    EXPECT_TRUE(listed.value("seed").isNull());
}

}  // namespace
}  // namespace zub6::control::test
