// "SM?VC" end to end: the real zub6 over loopback TCP, one POS sending credit token requests one after
// another. Prints commands per second and the median latency beside the cost of the one durable
// settings write each "SM?VC" makes (the transaction counter), measured in the same run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "pos/PosClient.h"
#include "store/FactoryDefaults.h"
#include "store/IniFile.h"
#include "support/ModuleProcess.h"
#include "support/TestModule.h"

namespace zub6 {
namespace {

using Clock = std::chrono::steady_clock;

// Takes its copy by value, so sorting leaves the caller's samples alone. For an even count it
// returns the upper middle value, so {1,2,3,4} gives 3. An empty vector gives 0.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Written by the benchmarks and read by main after all runs. A value still at 0 keeps main from
// printing the summary.
double g_commandMedianUs = 0;
double g_writeMedianUs = 0;

void CreditTokenOverLoopback(benchmark::State& state) {
    test::TempDir dir;
    const std::uint16_t port = e2e::FreeTcpPort();
    // The library may call this function more than once while it settles the iteration count, and
    // each call launches a fresh module. Start-up falls outside the timed loop.
    e2e::ModuleProcess module(dir.path().string(), {"--protocol", "tcp", "--tcp-port", std::to_string(port),
                                                    "--listen-address", "127.0.0.1", "--accept-conditions"});
    std::string error;
    // A module that never became ready leaves error empty, so the skip message ends after the
    // colon.
    auto pos = module.Ready() ? pos::PosClient::ConnectTcp("127.0.0.1", port, 5000, error) : nullptr;
    if (!pos) {
        state.SkipWithError(("module not reachable: " + error).c_str());
        return;
    }
    // The same request text is sent on every iteration.
    const std::string command = "SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~";
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto outcome = pos->Transact(command, 5000);
        // The latency is recorded before the reply is checked, so a failed transaction still
        // counts in the median.
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // rfind with position 0 is a prefix test: the reply must begin with "SM!VC00P" and the
        // status must be Ok.
        if (outcome.status != pos::Status::Ok || outcome.reply.text.rfind("SM!VC00P", 0) != 0) {
            state.SkipWithError(("unexpected reply: " + outcome.reply.text + " " + outcome.error).c_str());
            break;
        }
    }
    // Still computed after a break, over whatever latencies were gathered up to it.
    g_commandMedianUs = Median(latencies);
    state.counters["median_us"] = g_commandMedianUs;
    state.SetItemsProcessed(state.iterations());
}

// The counter write of "SM?VC": one WriteIniValue into a factory configuration file.
void CounterWrite(benchmark::State& state) {
    test::TempDir dir;
    const auto paths = SettingsPaths::InDirectory(dir.path().string());
    if (!WriteFactoryDefaults(paths, paths.config)) state.SkipWithError("no configuration file");
    std::vector<double> latencies;
    // Counting down from 1999999999, the first value written is 1999999998. The value changes on
    // every write and keeps ten digits for the first 999,999,999 writes, so the file size stays
    // the same.
    long long value = 1999999999;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!WriteIniValue(paths.config, "COUNTER", "VALUE", std::to_string(--value)))
            state.SkipWithError("not written");
        // Only the WriteIniValue call lies between the two clock reads.
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    g_writeMedianUs = Median(latencies);
    state.counters["median_us"] = g_writeMedianUs;
    state.SetItemsProcessed(state.iterations());
}

// Real time, because most of the cost is waiting on another process and on the disk, which the CPU
// time of this process would not show.
BENCHMARK(CreditTokenOverLoopback)->UseRealTime()->MinTime(3.0);
BENCHMARK(CounterWrite)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace zub6

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ratio divides the command median by the write median. For example, 300 us and 250 us
    // give 1.20; with 1e6 / 300 that is about 3333 commands/s.
    if (zub6::g_commandMedianUs > 0 && zub6::g_writeMedianUs > 0)
        std::printf(
            "\nSM?VC over loopback: median %.1f us (%.0f commands/s sequential); durable counter write: "
            "median %.1f us; ratio %.2f (target at most 1.50)\n",
            zub6::g_commandMedianUs, 1e6 / zub6::g_commandMedianUs, zub6::g_writeMedianUs,
            zub6::g_commandMedianUs / zub6::g_writeMedianUs);
    return 0;
}
