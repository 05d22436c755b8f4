// 1, 4 and 16 POS connections against the real zub6 over loopback for a bounded time, sending a mix of
// commands (reset, echo, date, identity, counter query, register attributes, slot query, log record,
// token verification and one credit token in fifteen) in TCP mode 1 with a tag per request. Every reply
// is checked: its own connection, its own request, in order, exactly once. Prints commands per second,
// latency percentiles, the lost, duplicated, crossed and wrong replies, and the module's resident memory
// before and after; the last run adds a connection that floods the module with 64 MiB that never end a
// packet.
//
//   load_bench [--load_seconds=S] [--pipeline=P] [benchmark flags]    (S = 5, P = 1 by default)
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/LoadRun.h"
#include "support/ModuleProcess.h"
#include "support/TestModule.h"

namespace zub6 {
namespace {

double g_seconds = 5;
int g_pipeline = 1;

struct Row {
    std::string name;
    hardening::LoadResult result;
};
std::vector<Row> g_rows;

void Load(benchmark::State& state) {
    const int connections = static_cast<int>(state.range(0));
    const std::int64_t floodBytes = state.range(1) << 20;
    for (auto _ : state) {
        test::TempDir dir;
        const std::uint16_t port = e2e::FreeTcpPort();
        e2e::ModuleProcess module(dir.path().string(), {"--protocol", "tcp", "--tcp-port", std::to_string(port),
                                                        "--listen-address", "127.0.0.1", "--accept-conditions"});
        if (!module.Ready()) {
            state.SkipWithError("the module did not start");
            return;
        }
        hardening::LoadOptions options;
        options.port = port;
        options.connections = connections;
        options.seconds = g_seconds;
        options.pipeline = g_pipeline;
        options.floodBytes = floodBytes;
        options.modulePid = static_cast<long>(module.Pid());
        const hardening::LoadResult r = hardening::RunLoad(options);
        state.SetIterationTime(r.seconds);
        state.counters["cmds_per_s"] = r.CommandsPerSecond();
        state.counters["p50_us"] = r.LatencyPercentileUs(0.50);
        state.counters["p99_us"] = r.LatencyPercentileUs(0.99);
        state.counters["lost"] = static_cast<double>(r.lost);
        state.counters["crossed"] = static_cast<double>(r.crossed + r.duplicated + r.wrong);
        state.counters["rss_growth_kb"] = static_cast<double>(r.rssEndKb - r.rssStartKb);
        if (!r.firstProblem.empty()) std::fprintf(stderr, "%s\n", r.firstProblem.c_str());
        g_rows.push_back(Row{std::to_string(connections) + (floodBytes ? " + flood" : ""), r});
    }
}

BENCHMARK(Load)
    ->ArgNames({"connections", "flood_mib"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({16, 0})
    ->Args({16, 64})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void PrintTable() {
    std::printf("\nPOS connections over loopback, %.0f s each, %d request(s) in flight per connection\n", g_seconds,
                g_pipeline);
    std::printf("%-12s %9s %9s %9s %9s %9s %9s %6s %5s %7s %5s %11s %11s\n", "connections", "commands", "cmds/s",
                "p50 us", "p90 us", "p99 us", "max us", "lost", "dup", "crossed", "wrong", "rss KiB", "after KiB");
    for (const Row& row : g_rows) {
        const auto& r = row.result;
        std::printf("%-12s %9llu %9.0f %9.0f %9.0f %9.0f %9.0f %6llu %5llu %7llu %5llu %11ld %11ld\n", row.name.c_str(),
                    static_cast<unsigned long long>(r.answered), r.CommandsPerSecond(), r.LatencyPercentileUs(0.5),
                    r.LatencyPercentileUs(0.9), r.LatencyPercentileUs(0.99), r.LatencyPercentileUs(1.0),
                    static_cast<unsigned long long>(r.lost), static_cast<unsigned long long>(r.duplicated),
                    static_cast<unsigned long long>(r.crossed), static_cast<unsigned long long>(r.wrong), r.rssStartKb,
                    r.rssEndKb);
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
        else if (std::strncmp(argv[i], "--pipeline=", 11) == 0)
            zub6::g_pipeline = std::atoi(argv[i] + 11);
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
