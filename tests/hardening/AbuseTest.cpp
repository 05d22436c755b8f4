// The real zub6 under misuse, each case bounded to a few seconds on loopback: a second module and the
// one-shot actions on a directory in use; settings files rewritten in place by hand while tokens are
// issued; clients that pipeline without reading, or stream while another connection's echo waits; large
// serial packets; many idle connections, with too few file descriptors; standard output into a pipe
// that is not read or is closed; SIGHUP; a settings file that is a link; a subclass the token cannot hold;
// the control plane's journal under large requests, and clients hanging up on replies a rule delays;
// a POS that writes several commands at once, and one that connects the moment the port accepts.
// Memory is measured as the module's resident size; a bound is a fixed figure well below what the
// unbounded module reached in the same time.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "link/Framing.h"
#include "pos/PosClient.h"
#include "store/IniFile.h"
#include "support/HttpClient.h"
#include "support/LoadRun.h"
#include "support/ModuleProcess.h"
#include "support/PosConnection.h"
#include "support/ProcessFigures.h"
#include "support/PtyPair.h"
#include "support/TestModule.h"
#include "support/UnrulyClients.h"

namespace zub6::hardening {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 10000;
constexpr char kCredit[] = "SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~";

std::vector<std::string> TcpArgs(std::uint16_t port, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--accept-conditions", "--protocol", "tcp", "--tcp-port", std::to_string(port)};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::unique_ptr<pos::PosClient> Connect(std::uint16_t port, const std::string& tag = "POS1") {
    std::string error;
    auto pos = pos::PosClient::ConnectTcp("127.0.0.1", port, kWaitMs, error, 1, tag);
    EXPECT_TRUE(pos) << error;
    return pos;
}

// The reply text, or what went wrong.
std::string Ask(pos::PosClient& pos, const std::string& text, int timeoutMs = kWaitMs) {
    const pos::Outcome outcome = pos.Transact(text, timeoutMs);
    return outcome.status == pos::Status::Ok ? outcome.reply.text : "(" + outcome.error + ")";
}

// The section headers of an INI file, in order.
std::vector<std::string> SectionNames(const std::string& file) {
    std::vector<std::string> names;
    std::istringstream lines(test::ReadFile(file));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.front() == '[') names.push_back(line.substr(0, line.find(']') + 1));
    }
    return names;
}

// Waits (bounded) until the module's standard error holds the text.
bool ErrorsShow(e2e::ModuleProcess& module, const std::string& text) {
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (module.Errors().find(text) == std::string::npos && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return module.Errors().find(text) != std::string::npos;
}

// ---- One owner per directory ----

TEST(OneOwnerPerDirectory, ASecondModuleAndTheOneShotActionsAreRefusedWhileTheFirstRuns) {
    test::TempDir dir;
    auto first = std::make_unique<e2e::ModuleProcess>(dir.path().string(), TcpArgs(e2e::FreeTcpPort()));
    ASSERT_TRUE(first->Ready()) << first->Errors();
    const std::string pid = std::to_string(first->Pid());

    e2e::ModuleProcess second(dir.path().string(), TcpArgs(e2e::FreeTcpPort()));
    EXPECT_EQ(second.WaitForExit(), 1);
    EXPECT_NE(second.Errors().find(dir.path().string()), std::string::npos) << second.Errors();
    EXPECT_NE(second.Errors().find("pid " + pid), std::string::npos) << second.Errors();

    for (const QStringList& action : {QStringList{"sanitise"}, QStringList{"generate", "ecdh"}}) {
        QProcess oneShot;
        oneShot.setWorkingDirectory(QString::fromStdString(dir.path().string()));
        oneShot.start(QString::fromStdString(e2e::ModuleExecutable()), action);
        ASSERT_TRUE(oneShot.waitForFinished(kWaitMs));
        EXPECT_EQ(oneShot.exitCode(), 1) << action.join(' ').toStdString();
        EXPECT_NE(oneShot.readAllStandardError().toStdString().find("pid " + pid), std::string::npos);
    }

    // Once the first has stopped, the directory is free again.
    EXPECT_EQ(first->Stop(), 0);
    first.reset();
    e2e::ModuleProcess third(dir.path().string(), TcpArgs(e2e::FreeTcpPort()));
    EXPECT_TRUE(third.Ready()) << third.Errors();
}

// ---- Hand edits ----

// An editor that saves in place: it truncates the file, pauses, then writes what it read. A token is
// asked for while the file is empty, so the module meets the empty file; every round must still count
// its token and keep every section of the file.
TEST(HandEdits, InPlaceRewritesWhileTokensAreIssuedLoseNoSectionAndNoCount) {
    test::TempDir dir;
    const std::uint16_t port = e2e::FreeTcpPort();
    e2e::ModuleProcess module(dir.path().string(), TcpArgs(port));
    ASSERT_TRUE(module.Ready()) << module.Errors();
    auto pos = Connect(port);
    ASSERT_TRUE(pos);
    const std::string config = dir.File("ZUB6CONF.INI");
    const std::string counterBefore = ReadIniValue(config, "COUNTER", "VALUE");
    const auto sectionsBefore = SectionNames(config);

    constexpr int kRounds = 40;
    int issued = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string contents = test::ReadFile(config);
        std::ofstream edit(config, std::ios::binary | std::ios::trunc);  // truncated: the file is empty now
        ASSERT_TRUE(pos->SendCommand(kCredit));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        edit << contents;
        edit.close();
        const pos::Outcome outcome = pos->ReadReply(kWaitMs);
        ASSERT_EQ(outcome.status, pos::Status::Ok) << outcome.error;
        if (outcome.reply.text.rfind("SM!VC00", 0) == 0)
            ++issued;
        else
            ADD_FAILURE() << "round " << round << ": " << outcome.reply.text;
    }
    EXPECT_EQ(issued, kRounds);
    EXPECT_EQ(SectionNames(config), sectionsBefore);
    EXPECT_EQ(std::stoll(counterBefore) - std::stoll(ReadIniValue(config, "COUNTER", "VALUE")), issued);
}

TEST(HandEdits, ASettingsFileThatIsALinkStaysALinkAndItsTargetIsWritten) {
    test::TempDir dir;
    test::TempDir elsewhere;
    const std::uint16_t port = e2e::FreeTcpPort();
    {  // a first run makes the files; then ZUB6CONF.INI moves away and a link takes its place
        e2e::ModuleProcess module(dir.path().string(), TcpArgs(port));
        ASSERT_TRUE(module.Ready()) << module.Errors();
    }
    const fs::path target = elsewhere.path() / "ZUB6CONF.INI";
    fs::rename(dir.File("ZUB6CONF.INI"), target);
    fs::create_symlink(target, dir.File("ZUB6CONF.INI"));
    const std::string counterBefore = ReadIniValue(target.string(), "COUNTER", "VALUE");

    e2e::ModuleProcess module(dir.path().string(), TcpArgs(port));
    ASSERT_TRUE(module.Ready()) << module.Errors();
    auto pos = Connect(port);
    ASSERT_TRUE(pos);
    EXPECT_EQ(Ask(*pos, kCredit).rfind("SM!VC00", 0), 0u);

    EXPECT_TRUE(fs::is_symlink(dir.File("ZUB6CONF.INI")));
    EXPECT_EQ(std::stoll(counterBefore) - std::stoll(ReadIniValue(target.string(), "COUNTER", "VALUE")), 1);
}

// ---- Memory per peer ----

TEST(PeerBounds, AClientThatPipelinesAndNeverReadsIsHeldBackAndOthersAreServed) {
    test::TempDir dir;
    const std::uint16_t port = e2e::FreeTcpPort();
    e2e::ModuleProcess module(dir.path().string(), TcpArgs(port));
    ASSERT_TRUE(module.Ready()) << module.Errors();
    const long beforeKb = ResidentKb(module.Pid());

    const int greedy = RawConnection(port);
    ASSERT_GE(greedy, 0);
    std::uint64_t sent = 0;
    std::thread flood([&] { sent = Stream(greedy, FrameTcpRequest("SM?QD", 1, "FLOD"), std::chrono::seconds(4)); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto pos = Connect(port);
    ASSERT_TRUE(pos);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Ask(*pos, "SM?QD", 2000).rfind("SM!QD00", 0), 0u);
    flood.join();

    // The module stops taking bytes once its replies are not read; the system's socket buffers hold the rest.
    std::cout << "pipelining client: " << sent / 1024 << " KiB taken, resident memory grew "
              << GrowthKb(module, beforeKb) << " KiB" << std::endl;
    ExpectGrowthBelow(module, beforeKb, 8 * 1024);
    ::close(greedy);
    EXPECT_EQ(Ask(*pos, "SM?QD").rfind("SM!QD00", 0), 0u);
}

TEST(PeerBounds, AStreamingClientDuringAnEchoDelayIsHeldBackAndForgottenWhenItLeaves) {
    test::TempDir dir;
    const std::uint16_t port = e2e::FreeTcpPort();
    e2e::ModuleProcess module(dir.path().string(), TcpArgs(port));
    ASSERT_TRUE(module.Ready()) << module.Errors();
    const long beforeKb = ResidentKb(module.Pid());

    auto waiting = Connect(port, "WAIT");
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(waiting->SendCommand("GL?EC03000"));  // answered after three seconds
    const int streamer = RawConnection(port);
    ASSERT_GE(streamer, 0);
    const std::uint64_t sent = Stream(streamer, FrameTcpRequest("GL?RS", 1, "STRM"), std::chrono::milliseconds(2500));
    std::cout << "streaming client during an echo delay: " << sent / 1024 << " KiB taken, resident memory grew "
              << GrowthKb(module, beforeKb) << " KiB" << std::endl;
    ExpectGrowthBelow(module, beforeKb, 8 * 1024);
    ::close(streamer);

    EXPECT_EQ(waiting->ReadReply(kWaitMs).status, pos::Status::Ok);
    // The streamer's packets left with it: the next POS is answered at once.
    auto next = Connect(port, "NEXT");
    ASSERT_TRUE(next);
    const auto start = Clock::now();
    EXPECT_EQ(Ask(*next, "SM?QD", 2000).rfind("SM!QD00", 0), 0u);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST(PeerBounds, LargeSerialPacketsKeepThePanesAndMemoryBounded) {
    test::TempDir dir;
    e2e::PtyPair line(dir.path().string(), "line");
    ASSERT_TRUE(line.Ready());
    e2e::ModuleProcess module(dir.path().string(),
                              {"--accept-conditions", "--protocol", "serial", "--serial-port", line.ModuleEnd()});
    ASSERT_TRUE(module.Ready()) << module.Errors();
    std::string error;
    auto pos = pos::PosClient::OpenSerial(line.PosEnd(), 9600, error);
    ASSERT_TRUE(pos) << error;
    const long beforeKb = ResidentKb(module.Pid());

    // Each packet is shown in the Command pane: 4000 of 8000 bytes would be 32 MB there unbounded.
    const std::string large = "SM?ZZ" + std::string(8000, 'A');
    for (int i = 0; i < 4000; ++i) {
        const pos::Outcome outcome = pos->Transact(large, kWaitMs);
        ASSERT_NE(outcome.status, pos::Status::Timeout) << "packet " << i;
    }
    std::cout << "large serial packets: resident memory grew " << GrowthKb(module, beforeKb) << " KiB" << std::endl;
    ExpectGrowthBelow(module, beforeKb, 20 * 1024);
}

// ---- Connections ----

TEST(ConnectionBounds, OneConnectionOverTheLimitIsClosedAtOnceAndTheOthersAreServed) {
    test::TempDir dir;
    const std::uint16_t port = e2e::FreeTcpPort();
    e2e::ModuleProcess module(dir.path().string(), TcpArgs(port, {"--max-connections", "3"}));
    ASSERT_TRUE(module.Ready()) << module.Errors();
    std::vector<std::unique_ptr<pos::PosClient>> open;
    for (const char* tag : {"POSA", "POSB", "POSC"}) {
        open.push_back(Connect(port, tag));
        ASSERT_TRUE(open.back());
        EXPECT_EQ(Ask(*open.back(), "SM?QD").rfind("SM!QD00", 0), 0u);
    }
    auto extra = Connect(port, "POSD");
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->Transact("SM?QD", kWaitMs).status, pos::Status::TransportError);
    EXPECT_TRUE(ErrorsShow(module, "refused")) << module.Errors();
    EXPECT_EQ(ReadIniValue(dir.File("ZUB6CONF.INI"), "SETUP", "MAXCONNECTIONS"), "3");

    open.pop_back();  // a place is free again
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto later = Connect(port, "POSE");
    ASSERT_TRUE(later);
    EXPECT_EQ(Ask(*later, "SM?QD").rfind("SM!QD00", 0), 0u);
}

// With a file limit too small for the connections that keep coming, the module keeps to fewer
// connections than it has descriptors for: it neither runs out and spins nor stops serving its POS.
TEST(ConnectionBounds, UnderASmallFileLimitTheModuleKeepsRoomInsteadOfSpinningAndServesItsPos) {
    test::TempDir dir;
    const std::uint16_t port = e2e::FreeTcpPort();
    e2e::Launch launch;
    launch.inChild = [] {
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    };
    e2e::ModuleProcess module(dir.path().string(), TcpArgs(port), launch);
    ASSERT_TRUE(module.Ready()) << module.Errors();
    auto pos = Connect(port);
    ASSERT_TRUE(pos);

    std::vector<int> idle;
    for (int i = 0; i < 300; ++i) {
        const int fd = RawConnection(port);  // the system completes the connection even when not accepted
        if (fd >= 0) idle.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double cpuBefore = CpuSeconds(module.Pid());
    const auto start = Clock::now();
    int answered = 0;
    while (Clock::now() - start < std::chrono::seconds(2)) {
        if (Ask(*pos, "SM?QD", 2000).rfind("SM!QD00", 0) == 0) ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double cpu = CpuSeconds(module.Pid()) - cpuBefore;
    EXPECT_GT(answered, 20);
    EXPECT_LT(cpu, 1.0) << "the module used " << cpu << " s of CPU in 2 s";
    EXPECT_TRUE(ErrorsShow(module, "the file limit (ulimit -n) leaves no room")) << module.Errors();
    EXPECT_TRUE(ErrorsShow(module, "refused")) << module.Errors();
    for (const int fd : idle) ::close(fd);
}

// ---- Standard output and signals ----

// Standard output into a pipe whose reader takes the first lines and then stops reading, or closes it.
class PipedOutput : public ::testing::Test {
protected:
    void Start(std::uint16_t port) {
        ASSERT_EQ(::pipe2(pipe_, O_CLOEXEC), 0);
        e2e::Launch launch;
        const int writeEnd = pipe_[1];
        launch.inChild = [writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); };
        launch.waitForLink = false;
        module_ = std::make_unique<e2e::ModuleProcess>(dir_.path().string(), TcpArgs(port), launch);
        ::close(pipe_[1]);
        ASSERT_NE(ReadUntil("\nLink: ", kWaitMs).find("\nLink: "), std::string::npos);
    }
    // What the pipe brings until text appears or the time passes.
    std::string ReadUntil(const std::string& text, int timeoutMs) {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (read_.find(text) == std::string::npos && Clock::now() < until) {
            pollfd descriptor{pipe_[0], POLLIN, 0};
            if (::poll(&descriptor, 1, 50) != 1) continue;
            char buffer[65536];
            const ssize_t n = ::read(pipe_[0], buffer, sizeof buffer);
            if (n <= 0) break;
            read_.append(buffer, static_cast<std::size_t>(n));
        }
        return read_;
    }
    void CloseReader() {
        ::close(pipe_[0]);
        pipe_[0] = -1;
    }
    ~PipedOutput() override {
        if (pipe_[0] >= 0) ::close(pipe_[0]);
    }

    test::TempDir dir_;
    int pipe_[2] = {-1, -1};
    std::string read_;
    std::unique_ptr<e2e::ModuleProcess> module_;
};

TEST_F(PipedOutput, AReaderThatStopsReadingDoesNotStopThePosAndLearnsWhatItMissed) {
    const std::uint16_t port = e2e::FreeTcpPort();
    Start(port);
    auto pos = Connect(port);
    ASSERT_TRUE(pos);
    // Each command prints two lines: far more than the pipe and the module's waiting room hold.
    for (int i = 0; i < 6000; ++i) ASSERT_EQ(Ask(*pos, "SM?QD", 2000).rfind("SM!QD00", 0), 0u) << "command " << i;
    EXPECT_NE(ReadUntil("lines of output dropped", kWaitMs).find("lines of output dropped"), std::string::npos);
    EXPECT_EQ(module_->Stop(), 0);
}

TEST_F(PipedOutput, AReaderThatClosesThePipeDoesNotEndTheModule) {
    const std::uint16_t port = e2e::FreeTcpPort();
    Start(port);
    CloseReader();
    auto pos = Connect(port);
    ASSERT_TRUE(pos);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(Ask(*pos, "SM?QD", 2000).rfind("SM!QD00", 0), 0u) << "command " << i;
    EXPECT_EQ(module_->Stop(), 0);
}

TEST(StopSignals, SighupStopsTheModuleCleanly) {
    test::TempDir dir;
    e2e::ModuleProcess module(dir.path().string(), TcpArgs(e2e::FreeTcpPort()));
    ASSERT_TRUE(module.Ready()) << module.Errors();
    ::kill(static_cast<pid_t>(module.Pid()), SIGHUP);
    EXPECT_EQ(module.WaitForExit(), 0);
    EXPECT_NE(module.Output().find("zub6: stopped"), std::string::npos);
}

// ---- The control plane's state ----

// A module with the control plane, its output quiet (the tests below send thousands of commands).
struct ControlledModule {
    ControlledModule()
        : module(dir.path().string(), TcpArgs(port, {"--quiet", "--control-port", std::to_string(httpPort)})) {}
    test::TempDir dir;
    std::uint16_t port = e2e::FreeTcpPort();
    std::uint16_t httpPort = e2e::FreeTcpPort();
    e2e::ModuleProcess module;
    control::test::HttpClient http{httpPort};
};

// Clients that send a large command whose reply a rule holds for ten minutes, then hang up: what the
// module kept for each (the request twice, 17 KB) goes when its connection closes, not when the reply
// would have been due.
TEST(ControlBounds, ClientsThatHangUpOnADelayedReplyLeaveNothingBehind) {
    ControlledModule bench;
    ASSERT_TRUE(bench.module.Ready()) << bench.module.Errors();
    const auto rule = bench.http.Call("POST", "/faults", R"({"action":"delay","delayMs":600000,"times":null})");
    ASSERT_EQ(rule.status, 201) << rule.body.toStdString();
    const long beforeKb = ResidentKb(bench.module.Pid());

    const std::string packet = FrameTcpRequest("SM?QD" + std::string(8000, 'A'), 1, "GONE");
    std::atomic<int> clients{0};
    const auto until = Clock::now() + std::chrono::seconds(10);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (Clock::now() < until) {
                const int fd = RawConnection(bench.port);
                if (fd < 0) continue;
                if (::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size())) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));  // the module takes it up
                    ++clients;
                }
                ::close(fd);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last hang-ups reach the module

    const auto last = bench.http.Get("/journal?since=0&limit=1").json;
    const auto newest = bench.http.Get(QString("/journal?since=%1").arg(last.value("last").toInteger() - 1))
                            .json.value("entries")
                            .toArray();
    std::cout << "clients hanging up on a delayed reply: " << clients << " in 10 s, " << last.value("last").toInteger()
              << " journaled, resident memory grew " << GrowthKb(bench.module, beforeKb) << " KiB" << std::endl;
    ExpectGrowthBelow(bench.module, beforeKb, 64 * 1024);
    // Journaled when the client left, with nothing delivered.
    ASSERT_EQ(newest.size(), 1);
    EXPECT_TRUE(newest[0].toObject().value("reply").isNull());
    EXPECT_EQ(newest[0].toObject().value("fault").toString(), "delay");

    ASSERT_EQ(bench.http.Call("DELETE", "/faults").status, 200);
    auto pos = Connect(bench.port);
    ASSERT_TRUE(pos);
    EXPECT_EQ(Ask(*pos, "SM?QD", 2000).rfind("SM!QD00", 0), 0u);
}

// The journal's 10,000 entries of requests near the packet limit: 80 MB of request text alone.
TEST(ControlBounds, AJournalOfLargeRequestsStaysWithinItsBytes) {
    ControlledModule bench;
    ASSERT_TRUE(bench.module.Ready()) << bench.module.Errors();
    const long beforeKb = ResidentKb(bench.module.Pid());
    auto pos = Connect(bench.port);
    ASSERT_TRUE(pos);
    const std::string large = "GL?RS" + std::string(8000, 'A');
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(Ask(*pos, large), "GL!RS00") << "command " << i;

    std::cout << "10,000 requests of 8 KB journaled: resident memory grew " << GrowthKb(bench.module, beforeKb)
              << " KiB" << std::endl;
    ExpectGrowthBelow(bench.module, beforeKb, 64 * 1024);
    // The newest are kept, whole.
    const auto newest = bench.http.Get("/journal?since=9999").json.value("entries").toArray();
    ASSERT_EQ(newest.size(), 1);
    EXPECT_EQ(newest[0].toObject().value("request").toString().toStdString(), large);
}

// ---- When replies go out ----

// A POS that writes several commands at once gets their replies as they are made, not each after its own
// delayed acknowledgement: before, every write waited about 40 ms (two commands per write: 47 commands/s,
// 200 writes in 8 s; eight per write: 188 commands/s).
TEST(PipelinedPos, RepliesToCommandsWrittenTogetherAreNotHeldBack) {
    test::TempDir dir;
    const std::uint16_t port = e2e::FreeTcpPort();
    e2e::ModuleProcess module(dir.path().string(), TcpArgs(port, {"--quiet"}));
    ASSERT_TRUE(module.Ready()) << module.Errors();
    constexpr int kWrites = 200;
    for (const int perWrite : {2, 8}) {
        SCOPED_TRACE(std::to_string(perWrite) + " commands per write");
        std::string error;
        auto pos = PosConnection::Open(port, error);
        ASSERT_TRUE(pos) << error;
        std::string batch;
        for (int i = 0; i < perWrite; ++i) batch += FrameTcpRequest("GL?RS", 1, "PIPE");
        const auto start = Clock::now();
        for (int write = 0; write < kWrites; ++write) {
            ASSERT_TRUE(pos->Send(batch));
            for (int i = 0; i < perWrite; ++i) {
                const auto reply = pos->WaitReply(kWaitMs);
                ASSERT_TRUE(reply) << "write " << write;
                ASSERT_EQ(reply->text, "GL!RS00");
            }
        }
        const std::chrono::duration<double> took = Clock::now() - start;
        std::cout << perWrite << " commands per write: " << kWrites * perWrite / took.count() << " commands/s"
                  << std::endl;
        EXPECT_LT(took, std::chrono::seconds(2)) << "before: 8 s for 200 writes";
    }
}

// A POS that connects the moment the port accepts, while the start-up still applies its flags, is served.
// Before, a stored port was listened on, closed and listened on again as the flags applied (those of
// scripts/run.sh here), which reset 4 of 5 such connections.
TEST(EarlyPos, AConnectionMadeAsSoonAsThePortAcceptsIsServed) {
    test::TempDir dir;
    const std::uint16_t port = e2e::FreeTcpPort();
    {  // a first start stores the port
        e2e::ModuleProcess first(dir.path().string(), TcpArgs(port));
        ASSERT_TRUE(first.Ready()) << first.Errors();
    }
    constexpr int kStarts = 20;
    e2e::Launch launch;
    launch.waitForLink = false;
    int lost = 0;
    for (int start = 0; start < kStarts; ++start) {
        e2e::ModuleProcess module(dir.path().string(), {"--accept-conditions", "--protocol", "tcp"}, launch);
        std::unique_ptr<PosConnection> pos;
        std::string error;
        for (const auto until = Clock::now() + std::chrono::seconds(10); !pos && Clock::now() < until;) {
            pos = PosConnection::Open(port, error);
            if (!pos) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(pos) << error << module.Errors();
        const auto reply = pos->Transact("GL?RS", "EARL", kWaitMs);
        if (!reply || reply->text != "GL!RS00") ++lost;
        EXPECT_EQ(module.Stop(), 0);
    }
    EXPECT_EQ(lost, 0) << "connections lost of " << kStarts;
}

// ---- A token that cannot be formed ----

TEST(TokenFields, ASubclassAboveFifteenIsRefusedOverTcp) {
    test::TempDir dir;
    const std::uint16_t port = e2e::FreeTcpPort();
    e2e::ModuleProcess module(dir.path().string(), TcpArgs(port));
    ASSERT_TRUE(module.Ready()) << module.Errors();
    auto pos = Connect(port);
    ASSERT_TRUE(pos);
    EXPECT_EQ(Ask(*pos, "SM?VCN01~N600727000000000009~N01~N07~N01~N16~H100000~H000001~"), "SM!VC63");
    EXPECT_EQ(Ask(*pos, "SM?VCN01~N600727000000000009~N01~N07~N01~N15~H100000~H000001~").rfind("SM!VC00", 0), 0u);
}

}  // namespace
}  // namespace zub6::hardening
