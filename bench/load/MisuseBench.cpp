// The POS command rate and the module's memory while something misbehaves beside the POS, side by side in
// one run: nothing (the reference); 500 idle connections held open; a client that pipelines requests and
// never reads a reply; the module's standard output going into a pipe that nobody reads; and with the
// control plane on: nothing else, as many fault rules as it keeps (1000) that never apply, 1000 idle HTTP
// connections, 64 journal requests waiting on a full journal (10,000 exchanges) for an exchange that never
// comes. Each row runs one POS connection for a bounded time against a fresh zub6 (the load of load_bench)
// and prints commands per second, latency, and the module's resident memory before and after; the last
// column is the row's rate as a share of the reference.
//
//   misuse_bench [--load_seconds=S] [benchmark flags]    (S = 3 by default)
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "control/FaultRules.h"
#include "link/Framing.h"
#include "support/HttpClient.h"
#include "support/LoadRun.h"
#include "support/ModuleProcess.h"
#include "support/PosConnection.h"
#include "support/RawHttp.h"
#include "support/TestModule.h"
#include "support/UnrulyClients.h"

namespace zub6 {
namespace {

double g_seconds = 3;

enum Misuse {
    kNothing,
    kIdleConnections,
    kPipeliningNonReader,
    kUnreadOutputPipe,
    kControlPlane,  // this row and the ones below run with the control plane on
    kFaultRules,
    kIdleHttpConnections,
    kJournalWaiters
};
const char* const kNames[] = {"nothing",
                              "500 idle connections",
                              "client never reading",
                              "output pipe unread",
                              "control plane, no rules",
                              "1000 rules never applying",
                              "1000 idle HTTP conns",
                              "64 waiters, journal full"};

struct Row {
    std::string name;
    hardening::LoadResult result;
};
std::vector<Row> g_rows;

void UnderMisuse(benchmark::State& state) {
    const auto misuse = static_cast<Misuse>(state.range(0));
    for (auto _ : state) {
        test::TempDir dir;
        const std::uint16_t port = e2e::FreeTcpPort();
        std::vector<std::string> args{"--protocol",
                                      "tcp",
                                      "--tcp-port",
                                      std::to_string(port),
                                      "--listen-address",
                                      "127.0.0.1",
                                      "--accept-conditions",
                                      "--max-connections",
                                      "1000"};
        const std::uint16_t controlPort = e2e::FreeTcpPort();
        if (misuse >= kControlPlane) {
            args.push_back("--control-port");
            args.push_back(std::to_string(controlPort));
        }
        e2e::Launch launch;
        int pipeEnds[2] = {-1, -1};
        if (misuse == kUnreadOutputPipe && ::pipe2(pipeEnds, O_CLOEXEC) == 0) {
            const int writeEnd = pipeEnds[1];
            launch.inChild = [writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); };
            launch.waitForLink = false;
        }
        e2e::ModuleProcess module(dir.path().string(), args, launch);
        if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
        // The link is up once a connection is taken (standard output may not be there to tell).
        int probe = -1;
        for (int i = 0; i < 200 && probe < 0; ++i) {
            probe = hardening::RawConnection(port);
            if (probe < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (probe < 0) {
            state.SkipWithError("the module did not start");
            return;
        }
        ::close(probe);

        std::vector<int> held;
        std::atomic<bool> stop{false};
        std::thread unruly;
        if (misuse == kIdleConnections) {
            for (int i = 0; i < 500; ++i) held.push_back(hardening::RawConnection(port));
        } else if (misuse == kIdleHttpConnections) {
            for (int i = 0; i < 1000; ++i) held.push_back(hardening::BeginConnection(controlPort));
        } else if (misuse == kJournalWaiters) {
            std::string error;
            auto pos = hardening::PosConnection::Open(port, error);
            for (int i = 0; pos && i < 10'000; ++i) pos->Transact("GL?RS", "FILL", 10000);
            for (int i = 0; i < 64; ++i) {
                held.push_back(hardening::RawConnection(controlPort));
                const std::string wait = hardening::HttpRequest("GET", "/journal?since=0&mnemonic=XX?NO&wait=60000");
                ::send(held.back(), wait.data(), wait.size(), MSG_NOSIGNAL);
            }
        } else if (misuse == kPipeliningNonReader) {
            held.push_back(hardening::RawConnection(port));
            const int fd = held.back();
            unruly = std::thread([fd, &stop] {
                hardening::Stream(fd, FrameTcpRequest("SM?QD", 1, "GRDY"), std::chrono::hours(1), &stop);
            });
        } else if (misuse == kFaultRules) {
            control::test::HttpClient http(controlPort);
            for (std::size_t i = 0; i < control::kMaxFaultRules; ++i) {
                if (http.Call("POST", "/faults",
                              R"({"match":{"mnemonic":"SM?PM","transport":"serial"},"action":"drop","times":null})")
                        .status != 201) {
                    state.SkipWithError("a fault rule was not taken");
                    return;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        hardening::LoadOptions options;
        options.port = port;
        options.connections = 1;
        options.seconds = g_seconds;
        options.modulePid = static_cast<long>(module.Pid());
        const hardening::LoadResult r = hardening::RunLoad(options);
        stop = true;
        if (unruly.joinable()) unruly.join();
        for (const int fd : held)
            if (fd >= 0) ::close(fd);
        if (pipeEnds[0] >= 0) ::close(pipeEnds[0]);

        state.SetIterationTime(r.seconds);
        state.counters["cmds_per_s"] = r.CommandsPerSecond();
        state.counters["lost"] = static_cast<double>(r.lost + r.crossed + r.duplicated + r.wrong);
        state.counters["rss_growth_kb"] = static_cast<double>(r.rssEndKb - r.rssStartKb);
        g_rows.push_back(Row{kNames[misuse], r});
    }
}

BENCHMARK(UnderMisuse)
    ->ArgName("misuse")
    ->DenseRange(kNothing, kJournalWaiters)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void PrintTable() {
    std::printf("\nOne POS connection over loopback, %.0f s, beside each misuse\n", g_seconds);
    std::printf("%-24s %9s %9s %9s %9s %6s %11s %11s %9s\n", "beside the POS", "commands", "cmds/s", "p50 us", "p99 us",
                "lost", "rss KiB", "after KiB", "of none");
    const double reference = g_rows.empty() ? 0 : g_rows.front().result.CommandsPerSecond();
    for (const Row& row : g_rows) {
        const auto& r = row.result;
        std::printf("%-24s %9llu %9.0f %9.0f %9.0f %6llu %11ld %11ld %8.0f%%\n", row.name.c_str(),
                    static_cast<unsigned long long>(r.answered), r.CommandsPerSecond(), r.LatencyPercentileUs(0.5),
                    r.LatencyPercentileUs(0.99),
                    static_cast<unsigned long long>(r.lost + r.crossed + r.duplicated + r.wrong), r.rssStartKb,
                    r.rssEndKb, reference > 0 ? 100 * r.CommandsPerSecond() / reference : 0);
    }
}

}  // namespace
}  // namespace zub6

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--load_seconds=", 15) == 0)
            zub6::g_seconds = std::atof(argv[i] + 15);
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zub6::PrintTable();
    return 0;
}
