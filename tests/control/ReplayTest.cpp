// zub6-pos replay against real modules: a journal saved from one module run replays without a
// difference against a second module started the same way (frozen clock, fixed randomness), and one
// whose clock differs is reported field by field; files it refuses before sending anything; a run of the
// serial line replayed over another line.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QProcess>

#include <set>

#include "support/ControlledModule.h"
#include "support/PtyPair.h"

namespace zub6::control::test {
namespace {

using pos::Status;

// A credit request that differs from kCredit, so the saved run holds two different credit
// exchanges.
const char* const kOtherCredit = "SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0250~H000001~";
// The body for PUT /clock that stops the module's clock at one instant, so replies carrying the
// date come out alike on two modules frozen with it; the clock test freezes its module an hour
// later instead.
const QByteArray kFrozenAt = R"({"now":"2031-06-01T12:00:00Z","frozen":true})";

// exitCode stays -1 when the program did not finish in time or did not exit normally; out and err
// stay empty on a timeout.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs zub6-pos and waits up to 60 s; on a timeout it kills the process and returns the default
// run, so a hung replay fails the exit-code checks instead of blocking the suite.
ProgramRun ZubPos(const QStringList& arguments) {
    QProcess process;
    process.start(ZUB6_POS_EXECUTABLE, arguments);
    ProgramRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    // After a crash exitCode means nothing, so a crash is reported as -1 like a timeout.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// The extra options go before --port and the replay command, e.g. {"--ignore", "1"} gives
// "--ignore 1 --port N replay FILE"; extra is taken by value, so the caller's list is not changed.
ProgramRun Replay(const ControlledModule& module, const std::string& file, QStringList extra = {}) {
    extra << "--port" << QString::number(module.posPort) << "replay" << QString::fromStdString(file);
    return ZubPos(extra);
}

// A failed ASSERT here returns from Freeze only; the calling test goes on with the failure
// recorded.
void Freeze(ControlledModule& module, const QByteArray& body = kFrozenAt) {
    const auto answer = module.http.Call("PUT", "/clock", body);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
}

// Saves the module's journal as JSON lines, with the query's filters, in the file.
void Save(ControlledModule& module, const std::string& path, const QString& query = {}) {
    // The query is appended after format=jsonl, so it must begin with "&", as "&mnemonic=SM?QD".
    const auto lines = module.http.Get("/journal?format=jsonl" + query);
    ASSERT_EQ(lines.status, 200) << lines.body.toStdString();
    zub6::test::WriteFile(path, lines.body.toStdString());
}

// SetUp runs before each test, so every test gets its own saved module, run and temporary
// directory.
class ReplayTest : public ::testing::Test {
protected:
    // A run on the first module: two connections (one with the long header and a tag), tokens that move
    // the counter, the date, and one exchange with a fault.
    void SetUp() override {
        ASSERT_TRUE(saved_.Start());
        Freeze(saved_);
        // The reply to GL?RS is faulted, which the replay must report as not compared; 201 is the
        // status of a rule created.
        ASSERT_EQ(saved_.http.Call("POST", "/faults", R"({"match":{"mnemonic":"GL?RS"},"action":"bad-check"})").status,
                  201);
        // Header mode 1 with a four-byte tag, which the journal shows in hex as 01FE3031, as the
        // first test checks.
        auto tagged = saved_.Connect(1, std::string("\x01\xFE\x30\x31", 4));
        auto plain = saved_.Connect();
        // The order is the journal's order; the two SM?QD exchanges give the two date entries the
        // clock test reads.
        const std::vector<std::pair<pos::PosClient*, const char*>> exchanges = {
            {tagged.get(), "GL?RS"},     {tagged.get(), kCredit}, {plain.get(), "SM?QD"},
            {plain.get(), kOtherCredit}, {tagged.get(), "SM?QD"}, {plain.get(), kCredit}};
        for (const auto& [client, text] : exchanges) {
            const auto outcome = client->Transact(text, kReplyWaitMs);
            // Only a transport error stops the setup; other statuses, such as the reply spoiled by
            // bad-check, are let through.
            ASSERT_NE(outcome.status, Status::TransportError) << outcome.error;
            if (outcome.status == Status::Ok) {
                // The status follows the five-character mnemonic: in "GL!RS00", substr(5, 2) is
                // "00".
                ASSERT_EQ(outcome.reply.text.substr(5, 2), "00") << outcome.reply.text;
            }
        }
        Save(saved_, file_.File("run.jsonl"));
    }

    ControlledModule saved_;
    zub6::test::TempDir file_;
};

TEST_F(ReplayTest, ASecondModuleStartedTheSameWayGivesTheSameReplies) {
    ControlledModule again;
    ASSERT_TRUE(again.Start());
    Freeze(again);
    const ProgramRun run = Replay(again, file_.File("run.jsonl"));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The one exchange not compared is GL?RS, whose saved reply carries the bad-check fault.
    EXPECT_NE(run.out.find("fault bad-check in the saved run: reply not compared"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("replayed 6 exchanges on 2 connections: 0 with differences, 1 not compared"),
              std::string::npos)
        << run.out;
    // Sent as saved: the same requests, connection for connection, with the same header modes and tags.
    const auto was = saved_.http.Get("/journal").json.value("entries").toArray();
    const auto is = again.http.Get("/journal").json.value("entries").toArray();
    ASSERT_EQ(is.size(), was.size());
    // Six entries on two saved connections giving two pairs means each saved connection's
    // exchanges all went over a single replayed connection.
    std::set<std::pair<qint64, qint64>> pairs;  // saved connection, replayed connection
    for (qsizetype i = 0; i < was.size(); ++i) {
        const QJsonObject w = was[i].toObject();
        const QJsonObject r = is[i].toObject();
        for (const char* field : {"request", "mode", "tag"}) EXPECT_EQ(r.value(field), w.value(field)) << field;
        // A faulted reply is not compared: the second module has no fault rule, so its reply
        // differs.
        if (w.value("fault").isNull()) {
            EXPECT_EQ(r.value("reply"), w.value("reply"));
        }
        pairs.emplace(w.value("connection").toObject().value("id").toInteger(),
                      r.value("connection").toObject().value("id").toInteger());
    }
    EXPECT_EQ(pairs.size(), 2u);
    EXPECT_EQ(is[0].toObject().value("tag").toString(), "01FE3031");
}

TEST_F(ReplayTest, AnotherClockIsReportedFieldByFieldAndIgnoredFieldsAreLeftOut) {
    ControlledModule later;
    ASSERT_TRUE(later.Start());
    Freeze(later, R"({"now":"2031-06-01T13:00:00Z","frozen":true})");
    const ProgramRun run = Replay(later, file_.File("run.jsonl"));
    // Exit code 4: the replay found differences.
    EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
    // The date of SM?QD (its first field after the status), saved and got.
    const auto dates = saved_.http.Get("/journal?mnemonic=SM?QD").json.value("entries").toArray();
    ASSERT_EQ(dates.size(), 2);
    // The report names the sequence number from the saved journal, here that of the first SM?QD
    // entry.
    const qint64 sequence = dates[0].toObject().value("sequence").toInteger();
    // The two values differ only in the hour, 12 against 13, as the two frozen clocks do.
    const std::string expected =
        "sequence " + std::to_string(sequence) + R"(: field 1: saved "D20310601120000", got "D20310601130000")";
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;

    // Only the date differs in SM?QD's replies: left out, they are the same.
    Save(saved_, file_.File("dates.jsonl"), "&mnemonic=SM?QD");
    EXPECT_EQ(Replay(later, file_.File("dates.jsonl")).exitCode, 4);
    // With field 1 left out the replies compare equal, so the exit code drops from 4 to 0.
    const ProgramRun ignoring = Replay(later, file_.File("dates.jsonl"), {"--ignore", "1"});
    EXPECT_EQ(ignoring.exitCode, 0) << ignoring.out << ignoring.err;
}

TEST_F(ReplayTest, AFileItCannotReplayIsRefusedBeforeAnythingIsSent) {
    const std::string good = zub6::test::ReadFile(file_.File("run.jsonl"));
    const std::string line = good.substr(0, good.find('\n') + 1);
    std::string serial = line;
    // Turns the first "tcp" in the line, its transport, into "serial"; 5 is the length of
    // "\"tcp\"".
    serial.replace(serial.find("\"tcp\""), 5, "\"serial\"");
    struct Case {
        const char* what;
        std::string text;
        const char* said;
    };
    // The line of spaces is one byte over the 262144-byte limit named in the message.
    const Case cases[] = {
        {"not JSON", line + "{\"sequence\":\n", "run.jsonl:2: not a JSON object"},
        {"no request", line + R"({"sequence":9,"transport":"tcp","connection":{"id":1},"mode":0})" + "\n",
         "run.jsonl:2: request"},
        {"bad tag",
         line +
             R"({"sequence":9,"transport":"tcp","connection":{"id":1},"mode":1,"tag":"T001","request":"GL?RS","reply":null})" +
             "\n",
         "run.jsonl:2: tag"},
        {"a line too long", line + std::string(262145, ' ') + "\n", "run.jsonl:2: longer than 262144 bytes"},
        {"serial without a device", serial, "run.jsonl:1: an exchange of the serial line: give --serial DEVICE"},
    };
    // This module is never sent anything: the journal count of 0 below shows that every refused
    // file was refused before any exchange went out.
    ControlledModule target;
    ASSERT_TRUE(target.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zub6::test::WriteFile(file_.File("run.jsonl"), c.text);
        const ProgramRun run = Replay(target, file_.File("run.jsonl"));
        // Exit code 1 for a file refused, and also for a missing file below.
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    EXPECT_EQ(target.http.Get("/journal/count").json.value("count").toInteger(), 0);
    EXPECT_EQ(Replay(target, file_.File("missing.jsonl")).exitCode, 1);
    // No module there.
    zub6::test::WriteFile(file_.File("run.jsonl"), good);
    EXPECT_EQ(ZubPos({"--port", QString::number(e2e::FreeTcpPort()), "replay",
                      QString::fromStdString(file_.File("run.jsonl"))})
                  .exitCode,
              2);
}

// Two pty lines with a module on each: the run is saved over the first and replayed over the
// second, named with --serial instead of --port.
TEST(SerialReplay, ExchangesOfTheSerialLineGoOverTheDeviceGiven) {
    zub6::test::TempDir lines;
    e2e::PtyPair first(lines.path().string(), "first");
    e2e::PtyPair second(lines.path().string(), "second");
    ASSERT_TRUE(first.Ready() && second.Ready());
    ControlledModule saved, again;
    ASSERT_TRUE(saved.StartOn({"--protocol", "serial", "--serial-port", first.ModuleEnd()}));
    ASSERT_TRUE(again.StartOn({"--protocol", "serial", "--serial-port", second.ModuleEnd()}));
    Freeze(saved);
    Freeze(again);
    std::string error;
    {
        auto pos = pos::PosClient::OpenSerial(first.PosEnd(), 9600, error);
        ASSERT_TRUE(pos) << error;
        for (const char* text : {"GL?RS", "SM?QD", kCredit})
            ASSERT_EQ(pos->Transact(text, kReplyWaitMs).status, Status::Ok) << text;
    }
    Save(saved, lines.File("serial.jsonl"));
    const ProgramRun run = ZubPos({"--serial", QString::fromStdString(second.PosEnd()), "replay",
                                   QString::fromStdString(lines.File("serial.jsonl"))});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("replayed 3 exchanges on 1 connection: 0 with differences"), std::string::npos) << run.out;
    // All three replayed exchanges reached the second module over its serial line and were
    // answered with status 00.
    EXPECT_EQ(again.http.Get("/journal/count?transport=serial&status=00").json.value("count").toInteger(), 3);
}

}  // namespace
}  // namespace zub6::control::test
