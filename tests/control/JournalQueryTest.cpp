// The journal asked by filter over real HTTP, after real POS exchanges: counts that agree with the
// listings, each filter alone and together, a waiting request woken only by an entry its whole filter
// matches, the tag as hex, the wrong check value as the POS got it, JSON lines, and bad queries.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

#include "support/ControlledModule.h"

namespace zub6::control::test {
namespace {

using pos::Status;

// The sequence numbers of a listing.
std::vector<qint64> Sequences(const QJsonArray& entries) {
    // Each entry's "sequence" is read as an integer; an entry lacking it gives 0 rather than being
    // skipped, so the list always has one number per entry.
    std::vector<qint64> out;
    for (const auto& e : entries) out.push_back(e.toObject().value("sequence").toInteger());
    return out;
}

// A journal request on a plain socket of its own, written at once (the network manager would send it
// only while an event loop runs), so that it is waiting at the module before the POS sends anything.
class WaitingRequest {
public:
    // Connects and writes the whole request before returning. If the connection is not made within
    // 5 s, nothing is written and StillWaiting later reports false, because the socket is not
    // connected.
    WaitingRequest(std::uint16_t port, const QString& path) {
        socket_.connectToHost("127.0.0.1", port);
        if (!socket_.waitForConnected(5000)) return;
        // "Connection: close" makes the module close the socket after its answer, which is how
        // Answer knows the answer is whole.
        socket_.write("GET " + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        socket_.waitForBytesWritten(5000);
    }
    // True when no answer has come within the time and the connection is open: the request waits.
    bool StillWaiting(int ms) {
        // Both halves are needed: no bytes within ms and a socket still connected. A closed
        // connection with nothing read would otherwise look like a waiting request.
        return !socket_.waitForReadyRead(ms) && socket_.state() == QAbstractSocket::ConnectedState;
    }
    // The whole answer, headers and body, once the module has closed the connection after it.
    QByteArray Answer() {
        // Reads until the module closes the connection, or until 10 s pass with no new bytes;
        // readAll then returns everything buffered so far.
        while (socket_.state() == QAbstractSocket::ConnectedState && socket_.waitForReadyRead(10000)) {}
        return socket_.readAll();
    }

private:
    QTcpSocket socket_;
};

// The body of a whole answer.
QByteArray BodyOf(const QByteArray& answer) { return answer.mid(answer.indexOf("\r\n\r\n") + 4); }

// What the test itself knows of each exchange it made.
struct Made {
    // The journal's own sequence number, taken from the entry rather than counted by the test.
    qint64 sequence;
    // The id inside the entry's "connection" object, used to tell the two POS connections apart in
    // filters.
    qint64 connection;
    std::string request;
    // The two characters at offset 5 of the reply text, e.g. "SM!QD41" gives "41".
    std::string status;  // "" for no reply
    // Spelled the way the fault filter spells it, so a case's predicate can compare it directly
    // with the query value.
    std::string fault;   // "none" when no rule applied
};

// Each test gets its own module, started in SetUp; a failed start ends the test before its body
// runs.
class JournalQuery : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(module_.Start()); }

    // Takes the last of up to 10000 entries as the newest, which relies on listings being in
    // ascending sequence order. An empty journal gives an empty object, whose lookups yield
    // undefined values.
    QJsonObject Newest() {
        const auto entries = module_.http.Get("/journal?limit=10000").json.value("entries").toArray();
        return entries.isEmpty() ? QJsonObject() : entries.last().toObject();
    }

    // Sends the command on the client and notes what the journal took of it.
    void Exchange(pos::PosClient& client, const std::string& text, std::vector<Made>& made) {
        // Only a transport error stops here. A timeout or a bad reply is still journaled and
        // noted.
        const auto outcome = client.Transact(text, kReplyWaitMs);
        ASSERT_NE(outcome.status, Status::TransportError) << outcome.error;
        // The newest entry is read right after the reply arrives, so the module must have
        // journaled the exchange by then. Comparing the request confirms this entry belongs to
        // this exchange.
        const QJsonObject entry = Newest();
        ASSERT_EQ(entry.value("request").toString().toStdString(), text);
        const QString fault = entry.value("fault").toString();
        // An empty fault becomes "none", so a Made can be matched against the fault=none filter.
        made.push_back({entry.value("sequence").toInteger(),
                        entry.value("connection").toObject().value("id").toInteger(), text,
                        outcome.reply.text.substr(5, 2), fault.isEmpty() ? "none" : fault.toStdString()});
    }

    ControlledModule module_;
};

// Six exchanges are made over two connections, with rules added between them. Each query's listing
// and count are then checked against what the test derives from its own Made records.
TEST_F(JournalQuery, EachFilterAndItsCountAgreeWithWhatWasSent) {
    auto first = module_.Connect();
    auto second = module_.Connect(1, "T001");
    std::vector<Made> made;
    module_.AddRule(R"({"match":{"mnemonic":"GL?RS"},"action":"bad-check"})");
    Exchange(*first, "GL?RS", made);  // bad-check, 00
    Exchange(*first, "SM?QD", made);
    Exchange(*first, "SM?ZZ", made);  // unknown mnemonic: 21
    Exchange(*second, "GL?RS", made);
    module_.AddRule(R"({"match":{"mnemonic":"SM?QD"},"action":"reply","reply":"SM!QD41"})");
    Exchange(*second, "SM?QD", made);  // reply, 41
    Exchange(*second, "SM?QD", made);
    // An ASSERT inside Exchange only returns from Exchange, so a fatal failure there has to be
    // caught and stop the test here.
    ASSERT_FALSE(HasFatalFailure());
    // made[0] was sent on the first connection and made[3] on the second.
    const qint64 one = made[0].connection;
    const qint64 two = made[3].connection;
    ASSERT_NE(one, two);

    struct Case {
        QString query;
        std::function<bool(const Made&)> expected;
    };
    // The since case expects only sequences greater than made[1]'s, so since is exclusive.
    // connection=0 matches nothing, and transport=tcp matches every exchange because both
    // connections are TCP.
    const Case cases[] = {
        {"", [](const Made&) { return true; }},
        {QString("connection=%1").arg(one), [one](const Made& m) { return m.connection == one; }},
        {QString("connection=%1").arg(two), [two](const Made& m) { return m.connection == two; }},
        {"connection=0", [](const Made&) { return false; }},
        {"transport=tcp", [](const Made&) { return true; }},
        {"transport=serial", [](const Made&) { return false; }},
        {"status=00", [](const Made& m) { return m.status == "00"; }},
        {"status=21", [](const Made& m) { return m.status == "21"; }},
        {"status=41", [](const Made& m) { return m.status == "41"; }},
        {"fault=none", [](const Made& m) { return m.fault == "none"; }},
        {"fault=bad-check", [](const Made& m) { return m.fault == "bad-check"; }},
        {"fault=reply", [](const Made& m) { return m.fault == "reply"; }},
        {"fault=drop", [](const Made&) { return false; }},
        {"mnemonic=SM?QD&fault=none", [](const Made& m) { return m.request == "SM?QD" && m.fault == "none"; }},
        {QString("connection=%1&status=00").arg(two),
         [two](const Made& m) { return m.connection == two && m.status == "00"; }},
        {QString("since=%1&status=00").arg(made[1].sequence),
         [&made](const Made& m) { return m.sequence > made[1].sequence && m.status == "00"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // Expected sequences are collected in the order the exchanges were made, so the listing
        // must give the same order as well as the same set.
        std::vector<qint64> expected;
        for (const Made& m : made)
            if (c.expected(m)) expected.push_back(m.sequence);
        const auto listing = module_.http.Get("/journal?" + c.query);
        ASSERT_EQ(listing.status, 200) << listing.body.toStdString();
        EXPECT_EQ(Sequences(listing.json.value("entries").toArray()), expected);
        const auto count = module_.http.Get("/journal/count?" + c.query);
        ASSERT_EQ(count.status, 200) << count.body.toStdString();
        EXPECT_EQ(count.json.value("count").toInteger(), static_cast<qint64>(expected.size()));
        // "last" must be the newest sequence overall whatever the filter. For connection=0, count
        // is 0 but last is still made.back().sequence.
        EXPECT_EQ(count.json.value("last").toInteger(), made.back().sequence);
    }
}

TEST_F(JournalQuery, AWaitingRequestWakesOnlyForAnEntryItsWholeFilterMatches) {
    auto pos = module_.Connect();
    // The current last sequence is used as since, so both waiters consider only entries made from
    // here on.
    const qint64 last = module_.http.Get("/journal").json.value("last").toInteger();
    WaitingRequest waiting(module_.httpPort, QString("/journal?since=%1&mnemonic=SM?&status=21&wait=20000").arg(last));
    WaitingRequest lines(module_.httpPort,
                         QString("/journal?since=%1&fault=silence&format=jsonl&wait=20000").arg(last));
    // The first waiter has 200 ms to show it is held back; the second is checked with 0 because
    // that time has already passed for it too.
    ASSERT_TRUE(waiting.StillWaiting(200));
    ASSERT_TRUE(lines.StillWaiting(0));
    // Neither matches the first waiter's status nor, the second, its fault.
    ASSERT_EQ(pos->Transact("SM?QD", kReplyWaitMs).reply.text.substr(0, 7), "SM!QD00");
    ASSERT_EQ(pos->Transact("GL?ZZ", kReplyWaitMs).reply.text.substr(0, 7), "GL!ZZ21");
    // SM?QD matched the mnemonic but not the status, and GL?ZZ the status but not the mnemonic;
    // neither may wake the waiter.
    ASSERT_TRUE(waiting.StillWaiting(100));
    // SM?ZZ matches mnemonic and status both, so the answer must hold exactly this one entry.
    ASSERT_EQ(pos->Transact("SM?ZZ", kReplyWaitMs).reply.text, "SM!ZZ21");
    const QByteArray answer = waiting.Answer();
    ASSERT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    const auto entries = QJsonDocument::fromJson(BodyOf(answer)).object().value("entries").toArray();
    ASSERT_EQ(entries.size(), 1) << answer.toStdString();
    EXPECT_EQ(entries[0].toObject().value("request").toString(), "SM?ZZ");

    // None of the three exchanges so far was faulted, so the jsonl waiter must still be open.
    ASSERT_TRUE(lines.StillWaiting(0));
    module_.AddRule(R"({"match":{"mnemonic":"GL?RS"},"action":"silence"})");
    // The silenced command times out after 300 ms. Its entry has a null reply and the fault
    // silence, which wakes the jsonl waiter.
    EXPECT_EQ(pos->Transact("GL?RS", 300).status, Status::Timeout);
    const QByteArray woken = lines.Answer();
    ASSERT_TRUE(woken.startsWith("HTTP/1.1 200")) << woken.toStdString();
    EXPECT_TRUE(woken.toLower().contains("content-type: application/x-ndjson")) << woken.toStdString();
    const QByteArray body = BodyOf(woken);
    // trimmed drops the single trailing newline so the line parses as one JSON object.
    const QJsonObject silenced = QJsonDocument::fromJson(body.trimmed()).object();
    EXPECT_EQ(silenced.value("request").toString(), "GL?RS");
    EXPECT_TRUE(silenced.value("reply").isNull());
    EXPECT_EQ(body.count('\n'), 1);
}

TEST_F(JournalQuery, TagIsHexAndABadCheckEntryShowsTheCheckThePosGot) {
    // The tag has a NUL byte in it, so the string is built with an explicit length of 4. The
    // journal must show it as uppercase hex, "5400AB0F".
    const std::string tag("\x54\x00\xAB\x0F", 4);  // not all printable
    auto pos = module_.Connect(1, tag);
    module_.AddRule(R"({"match":{"mnemonic":"SM?QD"},"action":"bad-check"})");
    const auto damaged = pos->Transact("SM?QD", kReplyWaitMs);
    // Even with the damaged check, the POS still parses the reply and its tag.
    ASSERT_EQ(damaged.status, Status::BadReply) << damaged.error;
    ASSERT_EQ(damaged.reply.tag, tag);
    ASSERT_EQ(pos->Transact("SM?QD", kReplyWaitMs).status, Status::Ok);

    const auto entries = module_.http.Get("/journal?mnemonic=SM?QD").json.value("entries").toArray();
    ASSERT_EQ(entries.size(), 2);
    const QJsonObject faulted = entries[0].toObject();
    EXPECT_EQ(faulted.value("tag").toString(), "5400AB0F");
    EXPECT_EQ(faulted.value("fault").toString(), "bad-check");
    // checkSent holds the damaged check exactly as the POS received it. The entry without a fault
    // has no such key at all.
    EXPECT_EQ(faulted.value("checkSent").toString().toStdString(), damaged.reply.check);
    EXPECT_EQ(faulted.value("reply").toString().toStdString(), damaged.reply.text);
    EXPECT_FALSE(entries[1].toObject().contains("checkSent"));
    // Mode 0 has no tag.
    auto plain = module_.Connect();
    ASSERT_EQ(plain->Transact("GL?RS", kReplyWaitMs).status, Status::Ok);
    // A connection opened with no arguments journals its tag as JSON null.
    EXPECT_TRUE(Newest().value("tag").isNull());
}

TEST_F(JournalQuery, JsonLinesHoldTheListingsEntriesOneALine) {
    auto pos = module_.Connect(1, "ABCD");
    for (const char* text : {"GL?RS", "SM?QD", "SM?ZZ", "GL?RS", "SM?QD"})
        ASSERT_NE(pos->Transact(text, kReplyWaitMs).status, Status::TransportError);
    // For each query, the jsonl body must have one line per listed entry, each with the same
    // object in the same order. status=99 lists nothing and so must give an empty body.
    for (const QString query : {"since=0", "mnemonic=SM?QD", "since=2&limit=2", "status=99"}) {
        SCOPED_TRACE(query.toStdString());
        const auto listing = module_.http.Get("/journal?" + query);
        ASSERT_EQ(listing.status, 200);
        const auto lines = module_.http.Get("/journal?format=jsonl&" + query);
        ASSERT_EQ(lines.status, 200) << lines.body.toStdString();
        EXPECT_EQ(lines.contentType, "application/x-ndjson");
        const auto entries = listing.json.value("entries").toArray();
        EXPECT_EQ(lines.body.count('\n'), entries.size());
        qsizetype at = 0;
        for (const auto& entry : entries) {
            const qsizetype end = lines.body.indexOf('\n', at);
            ASSERT_GE(end, 0);
            EXPECT_EQ(QJsonDocument::fromJson(lines.body.mid(at, end - at)).object(), entry.toObject());
            at = end + 1;
        }
        // Ensures nothing follows the last newline. For an empty listing this means an empty body.
        EXPECT_EQ(at, lines.body.size());
    }
}

// Each bad query must get 400 with an error starting with the parameter's name and ": ". A POS
// exchange after each one shows the refusal left the module serving.
TEST_F(JournalQuery, ABadQueryIsRefusedNamingItsParameterAndThePosIsServed) {
    struct Case {
        const char* path;
        const char* named;
    };
    // Covers out-of-range limit and wait, the case-sensitive transport value TCP, empty values, an
    // unknown parameter, and limit, wait and format, which /journal/count refuses although
    // /journal takes them.
    const Case cases[] = {
        {"/journal?connection=x", "connection"},  {"/journal?connection=-1", "connection"},
        {"/journal?connection=+1", "connection"}, {"/journal?transport=udp", "transport"},
        {"/journal?transport=TCP", "transport"},  {"/journal?status=0", "status"},
        {"/journal?status=000", "status"},        {"/journal?status=ab", "status"},
        {"/journal?fault=explode", "fault"},      {"/journal?fault=", "fault"},
        {"/journal?format=xml", "format"},        {"/journal?since=abc", "since"},
        {"/journal?mnemonic=", "mnemonic"},       {"/journal?limit=0", "limit"},
        {"/journal?limit=10001", "limit"},        {"/journal?wait=60001", "wait"},
        {"/journal?colour=red", "colour"},        {"/journal/count?limit=5", "limit"},
        {"/journal/count?wait=10", "wait"},       {"/journal/count?format=jsonl", "format"},
        {"/journal/count?status=1", "status"},    {"/journal/count?connection=one", "connection"},
    };
    auto pos = module_.Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto answer = module_.http.Get(c.path);
        EXPECT_EQ(answer.status, 400) << answer.body.toStdString();
        EXPECT_TRUE(answer.json.value("error").toString().startsWith(QString(c.named) + ": "))
            << answer.body.toStdString();
        EXPECT_EQ(pos->Transact("GL?RS", kReplyWaitMs).reply.text, "GL!RS00");
    }
    // /journal/count refuses POST with 405 rather than 400.
    EXPECT_EQ(module_.http.Call("POST", "/journal/count").status, 405);
}

}  // namespace
}  // namespace zub6::control::test
