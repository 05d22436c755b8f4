// The control plane of the real zub6 under misuse, each case bounded to a few seconds on loopback, with
// a POS beside it: journal requests waiting on a full journal, and waiters whose clients hang up; a
// thousand idle HTTP connections, idle ones timed out, and many connections under a small file limit;
// a huge body with a wrong token and a header line that never ends; pipelined requests; and the small
// mistakes of a request (two lengths, the scheme's case, a rule number with a sign, a journal answer
// too large to build). The POS rate is measured beside the misuse and without it in the same case.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include "pos/PosClient.h"
#include "support/ModuleProcess.h"
#include "support/PosConnection.h"
#include "support/ProcessFigures.h"
#include "support/RawHttp.h"
#include "support/TestModule.h"
#include "support/UnrulyClients.h"

namespace zub6::hardening {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 10000;
constexpr char kCredit[] = "SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~";
// A journal request that waits for an exchange no POS sends, from the start of the journal.
const std::string kEndlessWait = HttpRequest("GET", "/journal?since=0&mnemonic=XX?NO&wait=60000");
constexpr int kMaxWaiters = 64;
constexpr int kControlConnectionCap = 128;  // the documented default

// A file limit for the module, set in the child before it starts.
e2e::Launch WithFileLimit(rlim_t descriptors) {
    e2e::Launch launch;
    launch.inChild = [descriptors] {
        const rlimit limit{descriptors, descriptors};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    };
    return launch;
}

// Connections begun to the port and closed at the end; a module that does not accept holds up nothing.
struct Descriptors {
    Descriptors(std::uint16_t port, int count) {
        for (int i = 0; i < count; ++i)
            if (const int fd = BeginConnection(port); fd >= 0) fds.push_back(fd);
    }
    ~Descriptors() {
        for (const int fd : fds) ::close(fd);
    }
    Descriptors(const Descriptors&) = delete;
    Descriptors& operator=(const Descriptors&) = delete;
    std::vector<int> fds;
};

class ControlMisuse : public ::testing::Test {
protected:
    void Start(std::vector<std::string> extra = {}, const e2e::Launch& launch = {}) {
        std::vector<std::string> args{"--accept-conditions",    "--protocol",       "tcp",       "--tcp-port",
                                      std::to_string(posPort_), "--listen-address", "127.0.0.1", "--control-port",
                                      std::to_string(httpPort_)};
        args.insert(args.end(), extra.begin(), extra.end());
        module_ = std::make_unique<e2e::ModuleProcess>(dir_.path().string(), args, launch);
        ASSERT_TRUE(module_->Ready()) << module_->Output() << module_->Errors();
    }

    // Commands per second of one POS connection asking the date, each reply awaited. A command that
    // writes nothing: the rate then measures the module's event loop, which is what the misuse can take,
    // and not the disk's synchronous writes, whose time swings widely on a machine shared with other work.
    double PosRate(double seconds) {
        std::string error;
        auto pos = PosConnection::Open(posPort_, error);
        EXPECT_TRUE(pos) << error;
        if (!pos) return 0;
        const auto start = Clock::now();
        const auto until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        std::uint64_t answered = 0;
        while (Clock::now() < until) {
            const auto reply = pos->Transact("SM?QD", "RATE", kWaitMs);
            EXPECT_TRUE(reply && reply->text.rfind("SM!QD00", 0) == 0) << "command " << answered;
            if (!reply) return 0;
            ++answered;
        }
        return static_cast<double>(answered) / std::chrono::duration<double>(Clock::now() - start).count();
    }

    // The POS keeps at least half its rate beside the misuse that begin() starts (and the value it
    // returns ends): the best of five short runs each way, taken in turn, so that other work on the
    // machine weighs on both sides alike.
    template <typename Begin>
    void ExpectHalfTheRateBeside(const std::string& what, Begin begin) {
        double alone = 0;
        double beside = 0;
        for (int round = 0; round < 5; ++round) {
            alone = std::max(alone, PosRate(0.6));
            const auto misuse = begin();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            beside = std::max(beside, PosRate(0.6));
        }
        std::cout << "POS commands/s: " << alone << " alone, " << beside << " beside " << what << std::endl;
        EXPECT_GE(beside, alone / 2);
    }

    // Sends `count` POS commands one after the other, so the journal holds that many exchanges.
    void FillJournal(int count, const std::string& text = "GL?RS") {
        std::string error;
        auto pos = PosConnection::Open(posPort_, error);
        ASSERT_TRUE(pos) << error;
        for (int sent = 0; sent < count; ++sent)
            ASSERT_TRUE(pos->Transact(text, "FILL", kWaitMs)) << "command " << sent;
    }

    // The answer to one request on a connection of its own.
    RawAnswer Call(const std::string& request, int timeoutMs = kWaitMs) {
        RawHttp http(httpPort_);
        return http.Call(request, timeoutMs);
    }

    // kMaxWaiters journal requests held open, each on its connection; checked by one more being refused.
    std::vector<std::unique_ptr<RawHttp>> FillWaitingRoom() {
        std::vector<std::unique_ptr<RawHttp>> waiters;
        for (int i = 0; i < kMaxWaiters; ++i) {
            waiters.push_back(std::make_unique<RawHttp>(httpPort_));
            EXPECT_TRUE(waiters.back()->Send(kEndlessWait));
        }
        // One more, with a wait so short that it answers at once if it was let in.
        int status = 0;
        const auto until = Clock::now() + std::chrono::seconds(3);
        while (status != 503 && Clock::now() < until)
            status = Call(HttpRequest("GET", "/journal?since=0&mnemonic=XX?NO&wait=1")).status;
        EXPECT_EQ(status, 503) << "the waiting room did not fill";
        return waiters;
    }

    void ExpectPosServed() {
        std::string error;
        auto pos = pos::PosClient::ConnectTcp("127.0.0.1", posPort_, kWaitMs, error);
        ASSERT_TRUE(pos) << error;
        EXPECT_EQ(pos->Transact("SM?QD", kWaitMs).reply.text.rfind("SM!QD00", 0), 0u);
    }

    test::TempDir dir_;
    std::uint16_t posPort_ = e2e::FreeTcpPort();
    std::uint16_t httpPort_ = e2e::FreeTcpPort();
    std::unique_ptr<e2e::ModuleProcess> module_;
};

// ---- Journal requests that wait ----

class ControlWaiters : public ControlMisuse {};

TEST_F(ControlWaiters, SixtyFourWaitersOnAFullJournalLeaveThePosAtLeastHalfItsRate) {
    Start();
    FillJournal(10'000);
    ExpectHalfTheRateBeside("64 waiters on a full journal", [this] { return FillWaitingRoom(); });
}

TEST_F(ControlWaiters, AWaiterWhoseClientHungUpFreesItsPlaceAtOnce) {
    Start();
    auto waiters = FillWaitingRoom();
    waiters.clear();  // every client hangs up
    int status = 0;
    const auto until = Clock::now() + std::chrono::seconds(1);
    while (status != 200 && Clock::now() < until)
        status = Call(HttpRequest("GET", "/journal?since=0&mnemonic=XX?NO&wait=100")).status;
    EXPECT_EQ(status, 200) << "a new waiter was not let in within a second of the others leaving";
    ExpectPosServed();
}

// ---- Connections ----

class ControlConnections : public ControlMisuse {};

TEST_F(ControlConnections, AThousandIdleConnectionsLeaveThePosAtLeastHalfItsRateAndThoseOverTheCapAreClosed) {
    Start({}, WithFileLimit(4096));
    ExpectHalfTheRateBeside("1000 idle HTTP connections",
                            [this] { return std::make_unique<Descriptors>(httpPort_, 1000); });
    // The module holds no more than the cap; the others it closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int descriptorsBefore = OpenDescriptors(module_->Pid());
    const Descriptors idle(httpPort_, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(OpenDescriptors(module_->Pid()) - descriptorsBefore, kControlConnectionCap);
    int closed = 0;
    for (const int fd : idle.fds) closed += ClosedByPeer(fd) ? 1 : 0;
    EXPECT_GT(closed, 0);
}

TEST_F(ControlConnections, AnIdleConnectionIsClosedAfterTheIdleTimeOut) {
    Start({"--control-idle-timeout", "1"});
    RawHttp silent(httpPort_);
    RawHttp halfway(httpPort_);
    ASSERT_TRUE(halfway.Send("GET /health HTTP/1.1\r\nHost: 127"));
    RawHttp answered(httpPort_);
    ASSERT_EQ(answered.Call(HttpRequest("GET", "/health")).status, 200);  // kept alive, then idle
    const auto start = Clock::now();
    for (RawHttp* connection : {&silent, &halfway, &answered}) EXPECT_TRUE(connection->ClosedByPeer(4000));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(Call(HttpRequest("GET", "/health")).status, 200);
}

// With a file limit of 64, far more control connections than there are descriptors: the module keeps
// its reserve for the settings files, refuses the rest without spinning, and serves the POS and the
// control connections it has.
TEST_F(ControlConnections, UnderASmallFileLimitManyConnectionsNeitherSpinNorTakeTheSettingsFilesDescriptors) {
    Start({}, WithFileLimit(64));
    std::string error;
    auto pos = pos::PosClient::ConnectTcp("127.0.0.1", posPort_, kWaitMs, error);
    ASSERT_TRUE(pos) << error;
    RawHttp kept(httpPort_);
    ASSERT_EQ(kept.Call(HttpRequest("GET", "/health")).status, 200);

    const Descriptors flood(httpPort_, 300);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double cpuBefore = CpuSeconds(module_->Pid());
    const auto start = Clock::now();
    int rounds = 0;
    int credits = 0;
    int states = 0;
    while (Clock::now() - start < std::chrono::seconds(2)) {
        ++rounds;
        const pos::Outcome outcome = pos->Transact(kCredit, 2000);
        if (outcome.status == pos::Status::Ok && outcome.reply.text.rfind("SM!VC00", 0) == 0) ++credits;
        // The stored state: every settings file read afresh.
        const RawAnswer state = kept.Call(HttpRequest("GET", "/state"), 2000);
        if (state.status == 200 && state.body.find("\"counter\"") != std::string::npos) ++states;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double cpu = CpuSeconds(module_->Pid()) - cpuBefore;
    EXPECT_EQ(credits, rounds);
    EXPECT_EQ(states, rounds);
    EXPECT_LT(cpu, 1.0) << "the module used " << cpu << " s of CPU in 2 s";
    EXPECT_EQ(kept.Call(HttpRequest("GET", "/health")).status, 200);
}

// ---- Memory before the token ----

class ControlMemory : public ControlMisuse {};

TEST_F(ControlMemory, AHugeBodyWithAWrongTokenIsRefusedBeforeItIsRead) {
    Start({"--control-token", "s3cret"});
    const long beforeKb = ResidentKb(module_->Pid());
    RawHttp http(httpPort_);
    constexpr std::uint64_t kBody = std::uint64_t{256} << 20;
    ASSERT_TRUE(
        http.Send("POST /faults HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer guess\r\n"
                  "Content-Length: " +
                  std::to_string(kBody) + "\r\n\r\n"));
    const std::uint64_t taken = http.Flood('{', kBody, 5000);
    std::cout << "a 256 MiB body with a wrong token: " << (taken >> 20) << " MiB taken, resident memory grew "
              << GrowthKb(*module_, beforeKb) << " KiB" << std::endl;
    ExpectGrowthBelow(*module_, beforeKb, 64L * 1024);
    EXPECT_TRUE(http.ClosedByPeer(3000));
    ExpectPosServed();
}

TEST_F(ControlMemory, AHeaderLineThatNeverEndsIsCutOffEarly) {
    Start();
    const long beforeKb = ResidentKb(module_->Pid());
    RawHttp http(httpPort_);
    ASSERT_TRUE(http.Send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: "));
    const std::uint64_t taken = http.Flood('a', std::uint64_t{64} << 20, 5000);
    std::cout << "a header line of 64 MiB: " << (taken >> 20) << " MiB taken, resident memory grew "
              << GrowthKb(*module_, beforeKb) << " KiB" << std::endl;
    ExpectGrowthBelow(*module_, beforeKb, 64L * 1024);
    EXPECT_TRUE(http.ClosedByPeer(3000));
    EXPECT_EQ(Call(HttpRequest("GET", "/health")).status, 200);
    ExpectPosServed();
}

// ---- Requests ----

class ControlRequests : public ControlMisuse {};

TEST_F(ControlRequests, PipelinedRequestsAreAnsweredInTheirOrder) {
    Start();
    RawHttp http(httpPort_);
    ASSERT_TRUE(
        http.Send(HttpRequest("GET", "/journal?since=0&mnemonic=SM?QD&wait=5000") + HttpRequest("GET", "/health")));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ExpectPosServed();  // the exchange the journal request waits for
    const RawAnswer first = http.Read();
    const RawAnswer second = http.Read();
    EXPECT_EQ(first.status, 200);
    EXPECT_NE(first.body.find("\"entries\":[{"), std::string::npos) << first.body;
    EXPECT_EQ(second.status, 200);
    EXPECT_NE(second.body.find("\"ready\""), std::string::npos) << second.body;
}

TEST_F(ControlRequests, SmallMistakesOfARequestAreRefusedAndTheSchemeIsTakenInAnyCase) {
    Start({"--control-token", "s3cret"});
    const std::string token = "Authorization: Bearer s3cret\r\n";
    ASSERT_EQ(Call(HttpRequest("POST", "/faults", token,
                               R"({"action":"silence","match":{"mnemonic":"SM?PM","transport":"serial"}})"))
                  .status,
              201);
    // Entries of about 48 KB as JSON each (8000 bytes that are written \u0001): 300 of them are 14 MB.
    FillJournal(300, "SM?ZZ" + std::string(8000, '\x01'));
    const std::string rule = R"({"action":"drop"})";
    struct Case {
        const char* what;
        std::string request;
        int status;
        const char* named;  // in the answer's body
    };
    const Case cases[] = {
        {"two lengths",
         "POST /faults HTTP/1.1\r\nHost: 127.0.0.1\r\n" + token + "Content-Length: 17\r\nContent-Length: 17\r\n\r\n" +
             rule,
         400, "Content-Length"},
        {"scheme in lower case", HttpRequest("GET", "/health", "Authorization: bearer s3cret\r\n"), 200, "ready"},
        {"scheme in upper case", HttpRequest("GET", "/health", "Authorization: BEARER s3cret\r\n"), 200, "ready"},
        {"scheme only", HttpRequest("GET", "/health", "Authorization: bearer\r\n"), 401, "token"},
        {"rule number with a sign", HttpRequest("DELETE", "/faults/+1", token), 400, "rule number"},
        {"rule number with a blank", HttpRequest("DELETE", "/faults/%201", token), 400, "rule number"},
        {"journal answer too large", HttpRequest("GET", "/journal?limit=10000", token), 400, "limit"},
        {"journal answer that fits", HttpRequest("GET", "/journal?limit=50", token), 200, "entries"},
        {"journal lines too large", HttpRequest("GET", "/journal?limit=10000&format=jsonl", token), 400, "limit"},
        {"journal lines that fit", HttpRequest("GET", "/journal?limit=50&format=jsonl", token), 200, "SM?ZZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawAnswer answer = Call(c.request);
        EXPECT_EQ(answer.status, c.status) << answer.body.substr(0, 200);
        EXPECT_NE(answer.body.find(c.named), std::string::npos) << answer.body.substr(0, 200);
    }
    // Neither the request with two lengths nor the signed rule number changed the rules.
    const RawAnswer faults = Call(HttpRequest("GET", "/faults", token));
    EXPECT_NE(faults.body.find("\"id\":1,"), std::string::npos) << faults.body;
    EXPECT_EQ(faults.body.find("\"id\":2,"), std::string::npos) << faults.body;
    ExpectPosServed();
}

}  // namespace
}  // namespace zub6::hardening
