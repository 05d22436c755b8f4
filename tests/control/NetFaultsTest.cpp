// Faults a POS's network code must survive, on the real zub6 over HTTP with real POS connections: a
// connection reset, a reply in pieces or at a slow rate, a delay that varies, the link down (new
// connections refused, the open ones kept, closed or reset) and back on the same port, every connection
// dropped at once; and the bad requests for each of them, with the module serving the POS throughout.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "support/ControlledModule.h"
#include "support/PtyPair.h"

namespace zub6::control::test {
namespace {

using pos::PosClient;
using pos::Status;
using Clock = std::chrono::steady_clock;

// An echo: a reply of fixed bytes, 64 of them with its frame.
const std::string kEcho = "GL?EC00041" + std::string(41, 'x');

std::int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A POS connection on a plain socket: it tells a reset from an orderly close, a refused connection from
// one that was never tried, and sees each piece of a reply as it arrives.
class RawPos {
public:
    // errno of the connect, 0 when connected.
    int Connect(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
        const int error = errno;
        Close();
        return error;
    }
    ~RawPos() { Close(); }
    RawPos() = default;
    RawPos(const RawPos&) = delete;
    RawPos& operator=(const RawPos&) = delete;

    bool Send(const std::string& text) {
        const std::string bytes = pos::FrameTcpCommand(text, 0, {});
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    struct Read {
        std::string bytes;
        bool ended = false;  // the end of the stream: the module closed the connection
        int error = 0;       // errno of a failed read (ECONNRESET for a reset)
        bool timedOut = false;
        Clock::time_point at;
    };
    // What one read gets within the time.
    Read ReadOnce(int timeoutMs) {
        Read read;
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) != 1) {
            read.timedOut = true;
            return read;
        }
        char buffer[4096];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        read.at = Clock::now();
        if (got < 0) read.error = errno;
        if (got == 0) read.ended = true;
        if (got > 0) read.bytes.assign(buffer, static_cast<std::size_t>(got));
        return read;
    }
    // Every read until `total` bytes are in (or the stream ends, fails or stays silent for the time).
    std::vector<Read> ReadAll(std::size_t total, int timeoutMs) {
        std::vector<Read> reads;
        for (std::size_t got = 0; got < total;) {
            reads.push_back(ReadOnce(timeoutMs));
            if (reads.back().bytes.empty()) break;
            got += reads.back().bytes.size();
        }
        return reads;
    }

private:
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

std::string Joined(const std::vector<RawPos::Read>& reads) {
    std::string all;
    for (const auto& r : reads) all += r.bytes;
    return all;
}

class NetFaults : public ::testing::Test {
protected:
    // On TCP port 0: the module picks the port, and it must come back on the same one after a link fault.
    void Start() {
        ASSERT_TRUE(module_.StartOn({"--protocol", "tcp", "--tcp-port", "0", "--listen-address", "127.0.0.1"}));
        module_.posPort = static_cast<std::uint16_t>(Health().value("link").toObject().value("port").toInt());
        ASSERT_NE(module_.posPort, 0);
    }

    QJsonObject Health() { return module_.http.Get("/health").json; }

    // A raw connection the module has taken up (it answered a command on it).
    std::unique_ptr<RawPos> Accepted() {
        auto raw = std::make_unique<RawPos>();
        EXPECT_EQ(raw->Connect(module_.posPort), 0);
        EXPECT_TRUE(raw->Send("GL?RS"));
        const auto reply = raw->ReadOnce(kReplyWaitMs);
        EXPECT_NE(reply.bytes.find("GL!RS00"), std::string::npos);
        return raw;
    }

    // The whole reply to a command on a fresh connection, as the POS gets it without faults.
    std::string PlainReply(const std::string& command) {
        auto pos = module_.Connect();
        const auto outcome = pos->Transact(command, kReplyWaitMs);
        EXPECT_EQ(outcome.status, Status::Ok) << outcome.error;
        return outcome.reply.raw;
    }

    bool WaitUntilReady(int timeoutMs) {
        const auto start = Clock::now();
        while (MsSince(start) < timeoutMs) {
            if (Health().value("ready").toBool()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling, not a timing test
        }
        return false;
    }

    ControlledModule module_;
};

// A reset is read as "connection reset by peer", where a dropped reply is the end of the stream; after
// the command it was stored (the counter moved), before it nothing was.
TEST_F(NetFaults, AResetIsReadAsConnectionResetByPeer) {
    Start();
    struct Case {
        const char* rule;
        int error;        // errno of the POS's read; 0: the stream ended
        int counterStep;  // the counter counts down with each token stored
    };
    const Case cases[] = {
        {R"({"match":{"mnemonic":"SM?VC"},"action":"reset"})", ECONNRESET, -1},
        {R"({"match":{"mnemonic":"SM?VC","transport":"tcp"},"action":"reset","when":"before"})", ECONNRESET, 0},
        {R"({"match":{"mnemonic":"SM?VC"},"action":"drop"})", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const long long counterBefore = std::stoll(module_.Counter());
        module_.AddRule(c.rule);
        RawPos pos;
        ASSERT_EQ(pos.Connect(module_.posPort), 0);
        ASSERT_TRUE(pos.Send(kCredit));
        const auto read = pos.ReadOnce(kReplyWaitMs);
        EXPECT_FALSE(read.timedOut);
        EXPECT_TRUE(read.bytes.empty()) << read.bytes;
        EXPECT_EQ(read.error, c.error) << std::strerror(read.error);
        EXPECT_EQ(read.ended, c.error == 0);
        EXPECT_EQ(std::stoll(module_.Counter()), counterBefore + c.counterStep);
    }
    const auto entries = module_.http.Get("/journal?mnemonic=SM?VC").json.value("entries").toArray();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].toObject().value("fault").toString(), "reset");
    EXPECT_TRUE(entries[0].toObject().value("reply").isNull());
}

// A reply in pieces or at a rate: never a byte before its time (each read holds at most what was due
// since the command went), in more than one read, and whole in the end. The time to the last byte is
// bounded loosely above: the machine may be busy.
TEST_F(NetFaults, APacedReplyArrivesNoFasterThanItsPaceAndWhole) {
    Start();
    const std::string whole = PlainReply(kEcho);
    ASSERT_EQ(whole.size(), 64u);
    struct Case {
        const char* rule;
        std::function<std::size_t(std::int64_t)> dueBy;  // bytes due by a time after the command, in ms
        std::int64_t lastByteMs;                         // when the last byte is due
    };
    const Case cases[] = {
        {R"({"match":{"mnemonic":"GL?EC"},"action":"slice","bytes":16,"intervalMs":200})",
         [](std::int64_t ms) { return static_cast<std::size_t>(ms / 200 + 1) * 16; }, 600},
        {R"({"match":{"mnemonic":"GL?EC"},"action":"slow","bytesPerSecond":80})",
         [](std::int64_t ms) { return static_cast<std::size_t>(ms * 80 / 1000 + 1); }, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        module_.AddRule(c.rule);
        RawPos pos;
        ASSERT_EQ(pos.Connect(module_.posPort), 0);
        const auto sent = Clock::now();
        ASSERT_TRUE(pos.Send(kEcho));
        const auto reads = pos.ReadAll(whole.size(), kReplyWaitMs);
        EXPECT_EQ(Joined(reads), whole);
        EXPECT_GE(reads.size(), 3u);
        std::size_t got = 0;
        for (const auto& read : reads) {
            got += read.bytes.size();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(read.at - sent).count();
            EXPECT_LE(got, c.dueBy(ms)) << "at " << ms << " ms";
        }
        const auto lastMs = std::chrono::duration_cast<std::chrono::milliseconds>(reads.back().at - sent).count();
        EXPECT_GE(lastMs, c.lastByteMs);
        EXPECT_LT(lastMs, c.lastByteMs + 3000);
        // The connection goes on after it.
        ASSERT_TRUE(pos.Send("GL?RS"));
        EXPECT_NE(pos.ReadOnce(kReplyWaitMs).bytes.find("GL!RS00"), std::string::npos);
    }
    const auto entries = module_.http.Get("/journal?mnemonic=GL?EC").json.value("entries").toArray();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[1].toObject().value("fault").toString(), "slice");
    EXPECT_EQ(entries[2].toObject().value("replyBytes").toInt(), 64);
}

// A connection that closes while its reply goes in pieces gives the rest up at once; the journal shows
// the part that went out.
TEST_F(NetFaults, APacedReplyCutShortByItsPosIsJournaledAsFarAsItWent) {
    Start();
    module_.AddRule(R"({"match":{"mnemonic":"GL?EC"},"action":"slice","bytes":20,"intervalMs":5000})");
    {
        RawPos pos;
        ASSERT_EQ(pos.Connect(module_.posPort), 0);
        ASSERT_TRUE(pos.Send(kEcho));
        ASSERT_EQ(pos.ReadOnce(kReplyWaitMs).bytes.size(), 20u);
    }
    const auto answer = module_.http.Get("/journal?mnemonic=GL?EC&wait=3000");
    const auto entries = answer.json.value("entries").toArray();
    ASSERT_EQ(entries.size(), 1) << answer.body.toStdString();
    const auto entry = entries[0].toObject();
    EXPECT_EQ(entry.value("replyBytes").toInt(), 20);
    EXPECT_EQ(entry.value("reply").toString(), "GL!EC00041xx");  // 20 bytes less the 8 of the frame's header
    EXPECT_LT(entry.value("micros").toInteger(), 3'000'000);
}

// Delays drawn with jitter: each within its range, and not all alike.
TEST_F(NetFaults, JitteredDelaysVaryWithinTheirRange) {
    Start();
    module_.AddRule(R"({"match":{"mnemonic":"GL?RS"},"action":"delay","delayMs":200,"jitterMs":150,"times":null})");
    std::vector<std::unique_ptr<RawPos>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<RawPos>());
        ASSERT_EQ(clients.back()->Connect(module_.posPort), 0);
        ASSERT_TRUE(clients.back()->Send("GL?RS"));
    }
    for (auto& client : clients) EXPECT_NE(client->ReadOnce(kReplyWaitMs).bytes.find("GL!RS00"), std::string::npos);
    const auto entries = module_.http.Get("/journal?mnemonic=GL?RS").json.value("entries").toArray();
    ASSERT_EQ(entries.size(), 8);
    qint64 shortest = INT64_MAX;
    qint64 longest = 0;
    for (const auto& e : entries) {
        const qint64 micros = e.toObject().value("micros").toInteger();
        shortest = std::min(shortest, micros);
        longest = std::max(longest, micros);
    }
    EXPECT_GE(shortest, 50'000);
    EXPECT_LT(longest, 350'000 + 1'000'000);  // loose above: the machine may be busy
    EXPECT_GT(longest - shortest, 20'000);
}

// While down, a new connection is refused and /health says so; the open connection is kept (and
// served), closed or reset; then the link comes back on the same port, which the system chose.
TEST_F(NetFaults, TheLinkGoesDownAndComesBackOnTheSamePort) {
    Start();
    struct Case {
        const char* connections;
        int error;    // what the open connection reads: 0 the end of the stream, or errno
        bool served;  // the open connection is still answered
    };
    const Case cases[] = {{"keep", 0, true}, {"close", 0, false}, {"reset", ECONNRESET, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connections);
        auto open = Accepted();
        const auto start = Clock::now();
        const auto down =
            module_.http.Call("POST", "/link", QByteArray(R"({"down":800,"connections":")") + c.connections + "\"}");
        ASSERT_EQ(down.status, 200) << down.body.toStdString();
        EXPECT_TRUE(down.json.value("downUntil").toString().endsWith("Z")) << down.body.toStdString();
        EXPECT_EQ(down.json.value("closed").toInt() == 0, c.served) << down.body.toStdString();
        const auto health = Health();
        EXPECT_FALSE(health.value("ready").toBool());
        EXPECT_EQ(health.value("linkDownUntil").toString(), down.json.value("downUntil").toString());

        RawPos refused;
        EXPECT_EQ(refused.Connect(module_.posPort), ECONNREFUSED);
        if (c.served) {
            ASSERT_TRUE(open->Send("GL?RS"));
            EXPECT_NE(open->ReadOnce(kReplyWaitMs).bytes.find("GL!RS00"), std::string::npos);
        } else {
            const auto read = open->ReadOnce(kReplyWaitMs);
            EXPECT_TRUE(read.bytes.empty());
            EXPECT_EQ(read.error, c.error) << std::strerror(read.error);
            EXPECT_EQ(read.ended, c.error == 0);
        }

        ASSERT_TRUE(WaitUntilReady(5000));
        EXPECT_GE(MsSince(start), 800);
        EXPECT_TRUE(Health().value("linkDownUntil").isNull());
        EXPECT_EQ(Health().value("link").toObject().value("port").toInt(), module_.posPort);
        Accepted();
    }
}

// A second call while down sets the time afresh: a long outage shortened comes back at the new time.
TEST_F(NetFaults, ASecondLinkFaultWhileDownSetsTheTimeAfresh) {
    Start();
    const auto first = module_.http.Call("POST", "/link", R"({"down":60000})");
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    const auto second = module_.http.Call("POST", "/link", R"({"down":300})");
    ASSERT_EQ(second.status, 200) << second.body.toStdString();
    EXPECT_LT(second.json.value("downUntil").toString(), first.json.value("downUntil").toString());
    EXPECT_TRUE(WaitUntilReady(5000));
    Accepted();
}

// DELETE /connections ends every open POS connection now, one waiting for a delayed reply among them.
TEST_F(NetFaults, DeletingTheConnectionsClosesEveryOneNow) {
    Start();
    std::vector<std::unique_ptr<RawPos>> open;
    for (int i = 0; i < 3; ++i) open.push_back(Accepted());
    module_.AddRule(R"({"match":{"mnemonic":"SM?QD"},"action":"delay","delayMs":60000})");
    open.push_back(Accepted());
    ASSERT_TRUE(open.back()->Send("SM?QD"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // taken up, its reply held

    const auto closed = module_.http.Call("DELETE", "/connections");
    ASSERT_EQ(closed.status, 200) << closed.body.toStdString();
    EXPECT_EQ(closed.json.value("closed").toInt(), 4);
    for (auto& pos : open) EXPECT_TRUE(pos->ReadOnce(kReplyWaitMs).ended);
    const auto held = module_.http.Get("/journal?mnemonic=SM?QD").json.value("entries").toArray();
    ASSERT_EQ(held.size(), 1);
    EXPECT_TRUE(held[0].toObject().value("reply").isNull());

    // New connections are served as ever.
    auto next = Accepted();
    EXPECT_EQ(module_.http.Call("DELETE", "/connections").json.value("closed").toInt(), 1);
}

TEST_F(NetFaults, BadNetworkFaultRequestsNameTheFieldAndThePosIsServedThroughout) {
    Start();
    auto pos = module_.Connect();
    ASSERT_TRUE(pos);
    struct Case {
        const char* method;
        const char* path;
        QByteArray body;
        int status;
        const char* named;  // at the start of the error text
    };
    const Case cases[] = {
        {"POST", "/faults", R"({"action":"reset","match":{"transport":"serial"}})", 400, "action"},
        {"POST", "/faults", R"({"action":"slice","intervalMs":10})", 400, "bytes"},
        {"POST", "/faults", R"({"action":"slice","bytes":0,"intervalMs":10})", 400, "bytes"},
        {"POST", "/faults", R"({"action":"slice","bytes":65537,"intervalMs":10})", 400, "bytes"},
        {"POST", "/faults", R"({"action":"slice","bytes":"8","intervalMs":10})", 400, "bytes"},
        {"POST", "/faults", R"({"action":"drop","bytes":8})", 400, "bytes"},
        {"POST", "/faults", R"({"action":"slice","bytes":8})", 400, "intervalMs"},
        {"POST", "/faults", R"({"action":"slice","bytes":8,"intervalMs":0})", 400, "intervalMs"},
        {"POST", "/faults", R"({"action":"slice","bytes":8,"intervalMs":60001})", 400, "intervalMs"},
        {"POST", "/faults", R"({"action":"slice","bytes":8,"intervalMs":2.5})", 400, "intervalMs"},
        {"POST", "/faults", R"({"action":"slice","bytes":8,"intervalMs":10,"when":"before"})", 400, "when"},
        {"POST", "/faults", R"({"action":"slow"})", 400, "bytesPerSecond"},
        {"POST", "/faults", R"({"action":"slow","bytesPerSecond":0})", 400, "bytesPerSecond"},
        {"POST", "/faults", R"({"action":"slow","bytesPerSecond":1000001})", 400, "bytesPerSecond"},
        {"POST", "/faults", R"({"action":"slow","bytesPerSecond":null})", 400, "bytesPerSecond"},
        {"POST", "/faults", R"({"action":"delay","delayMs":10,"bytesPerSecond":5})", 400, "bytesPerSecond"},
        {"POST", "/faults", R"({"action":"delay","delayMs":100,"jitterMs":101})", 400, "jitterMs"},
        {"POST", "/faults", R"({"action":"delay","delayMs":100,"jitterMs":-1})", 400, "jitterMs"},
        {"POST", "/faults", R"({"action":"delay","delayMs":500000,"jitterMs":100001})", 400, "jitterMs"},
        {"POST", "/faults", R"({"action":"drop","jitterMs":5})", 400, "jitterMs"},
        {"POST", "/link", "{}", 400, "down"},
        {"POST", "/link", R"({"down":0})", 400, "down"},
        {"POST", "/link", R"({"down":600001})", 400, "down"},
        {"POST", "/link", R"({"down":"500"})", 400, "down"},
        {"POST", "/link", R"({"down":1.5})", 400, "down"},
        {"POST", "/link", R"({"down":500,"connections":"drop"})", 400, "connections"},
        {"POST", "/link", R"({"down":500,"connections":true})", 400, "connections"},
        {"POST", "/link", R"({"down":500,"for":"ever"})", 400, "for"},
        {"POST", "/link", "[500]", 400, "body"},
        {"GET", "/link", {}, 405, "GET"},
        {"GET", "/connections", {}, 405, "GET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body.toStdString());
        const auto answer = module_.http.Call(c.method, c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body.toStdString();
        EXPECT_TRUE(answer.json.value("error").toString().startsWith(c.named)) << answer.body.toStdString();
        const auto served = pos->Transact("GL?RS", kReplyWaitMs);
        EXPECT_EQ(served.status, Status::Ok) << served.error;
    }
    EXPECT_TRUE(module_.http.Get("/faults").json.value("faults").toArray().isEmpty());
    EXPECT_TRUE(Health().value("ready").toBool());
}

// On the serial line the port closes for the time and opens again on the same device.
TEST(NetFaultsSerial, TheSerialPortClosesForTheTimeAndOpensAgain) {
    zub6::test::TempDir dir;
    e2e::PtyPair line(dir.path().string(), "line");
    ASSERT_TRUE(line.Ready());
    ControlledModule module;
    ASSERT_TRUE(module.StartOn({"--protocol", "serial", "--serial-port", line.ModuleEnd()}));
    std::string error;
    auto pos = PosClient::OpenSerial(line.PosEnd(), 9600, error);
    ASSERT_TRUE(pos) << error;
    ASSERT_EQ(pos->Transact("GL?RS", kReplyWaitMs).reply.text, "GL!RS00");

    const auto start = Clock::now();
    const auto down = module.http.Call("POST", "/link", R"({"down":600})");
    ASSERT_EQ(down.status, 200) << down.body.toStdString();
    const auto health = module.http.Get("/health").json;
    EXPECT_FALSE(health.value("ready").toBool());
    EXPECT_TRUE(health.value("linkDownUntil").isString());
    EXPECT_NE(health.value("link").toObject().value("description").toString().indexOf("not open"), -1);
    bool ready = false;
    while (!ready && MsSince(start) < 5000) {
        ready = module.http.Get("/health").json.value("ready").toBool();
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling
    }
    ASSERT_TRUE(ready);
    EXPECT_GE(MsSince(start), 600);
    const auto served = pos->Transact("GL?RS", kReplyWaitMs);
    EXPECT_EQ(served.reply.text, "GL!RS00") << served.error;
    EXPECT_EQ(module.Stop(), 0);
}

}  // namespace
}  // namespace zub6::control::test
