// Round trips to the real zub6 over loopback TCP: "GL?RS" (no file access) and "SM?QD" (reads the
// configuration file), from one POS and from four POS connections at once. Reports commands per second
// and the median and 99th-percentile latency of one round trip.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "pos/PosClient.h"
#include "support/ModuleProcess.h"
#include "support/TestModule.h"

namespace {

// Per connection and per iteration. With Arg(4), one iteration is 4000 round trips.
constexpr int kRoundTripsPerClient = 1000;
std::uint16_t modulePort = 0;

// Takes the vector by value so the caller's order is untouched. It picks the nearest rank,
// round(fraction × (n − 1)). For example, n = 5000 at 0.99 gives 4949.01 + 0.5, truncated to index
// 4949. An empty vector gives 0.
double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// One POS connection doing its round trips one after another; latencies in microseconds.
bool RunClient(const std::string& command, std::vector<double>& latencies) {
    std::string error;
    auto client = zub6::pos::PosClient::ConnectTcp("127.0.0.1", modulePort, 5000, error);
    if (!client) return false;
    for (int i = 0; i < kRoundTripsPerClient; ++i) {
        // The clock brackets Transact only, so connecting is not counted in a latency.
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = client->Transact(command, 5000);
        const auto end = std::chrono::steady_clock::now();
        // A reply counts only if its third character is '!', as in "GL!…" for "GL?…".
        if (outcome.status != zub6::pos::Status::Ok || outcome.reply.text.compare(2, 1, "!") != 0) return false;
        latencies.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return true;
}

void RoundTrips(benchmark::State& state, const std::string& command) {
    // The number of POS connections run at once, one thread each.
    const auto clients = static_cast<std::size_t>(state.range(0));
    std::vector<double> all;
    double seconds = 0;
    for (auto _ : state) {
        // Each thread writes only its own vector and its own ok slot. ok holds char rather than
        // bool because std::vector<bool> packs bits, and concurrent writes to different elements
        // would race.
        std::vector<std::vector<double>> latencies(clients);
        std::vector<char> ok(clients, 0);
        // The iteration time covers thread start and connecting as well as the round trips.
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (std::size_t c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] { ok[c] = RunClient(command, latencies[c]); });
        }
        for (auto& t : threads) t.join();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Manual time replaces the framework's timer, matching UseManualTime below.
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        // One failed client ends the whole benchmark; later iterations are not run.
        if (std::count(ok.begin(), ok.end(), 0) != 0) {
            state.SkipWithError("a round trip failed");
            return;
        }
        // Latencies pile up across all five iterations, and the percentiles are taken over the
        // whole set.
        for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    }
    // Total replies divided by total manual time. For example, 4 × 1000 × 5 = 20000 commands over
    // the summed seconds.
    state.counters["cmds_per_s"] = static_cast<double>(all.size()) / seconds;
    state.counters["p50_us"] = Percentile(all, 0.50);
    state.counters["p99_us"] = Percentile(all, 0.99);
}

}  // namespace

// A fixed five iterations, since each one already holds thousands of round trips.
BENCHMARK_CAPTURE(RoundTrips, reset, std::string("GL?RS"))
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RoundTrips, date_time, std::string("SM?QD"))
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    zub6::test::TempDir dir;
    modulePort = zub6::e2e::FreeTcpPort();
    // One module in a temporary folder serves every benchmark and every connection count.
    zub6::e2e::ModuleProcess module(dir.path().string(), {"--accept-conditions", "--protocol", "tcp", "--tcp-port",
                                                          std::to_string(modulePort), "--listen-address", "127.0.0.1"});
    if (!module.Ready()) {
        std::cerr << "zub6 did not start:\n" << module.Output() << module.Errors() << std::endl;
        return 1;
    }
    std::vector<double> warmUp;  // first connections and first file reads are not what is measured
    if (!RunClient("SM?QD", warmUp)) {
        std::cerr << "zub6 did not answer" << std::endl;
        return 1;
    }
    std::cout << "Each iteration: " << kRoundTripsPerClient
              << " sequential round trips per POS connection (Arg = connections at once)" << std::endl;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The exit code reflects whether the module stopped with status 0.
    return module.Stop() == 0 ? 0 : 1;
}
