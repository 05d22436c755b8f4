// What the control plane costs the POS: two real modules side by side, one without --control-port and
// one with it (every exchange journaled, 20 fault rules that never match it, loaded with --control-rules),
// answer the same round trips over loopback in turn, one round trip each, so both sides see the same
// machine load. Prints each side's median and 99th percentile and the ratio on/off of the medians and of
// the mean round trip.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "control/ControlPlane.h"
#include "control/qt/JsonViews.h"
#include "link/Framing.h"
#include "pos/PosClient.h"
#include "support/ModuleProcess.h"
#include "support/TestModule.h"

namespace {

constexpr int kPairs = 500;  // round trips a side per iteration, taken in turn

// Twenty rules a bench might keep that never catch the commands measured (GL?RS, SM?QD over TCP from
// 127.0.0.1): other commands, the serial line, another connection, peer or tag, and request predicates
// that do not hold, four of them (one a regular expression) tried on every exchange.
const char* const kRules = R"([
  {"match":{"mnemonic":"SM?VC"},"action":"drop","times":null},
  {"match":{"mnemonic":"SM?VC","request":{"contains":"~N07~"}},"action":"delay","delayMs":500},
  {"match":{"mnemonic":"SM?VM","request":{"matches":"N0[1-3]~"}},"action":"partial"},
  {"match":{"mnemonic":"SM?VK"},"action":"bad-check","skip":2},
  {"match":{"mnemonic":"SM?CI"},"action":"silence","probability":0.5},
  {"match":{"mnemonic":"SM?KD"},"action":"reply","when":"before","reply":"SM!KD22"},
  {"match":{"mnemonic":"SM?VT","request":{"startsWith":"SM?VTN"}},"action":"drop"},
  {"match":{"mnemonic":"SM?QI"},"action":"drop","times":3},
  {"match":{"mnemonic":"*","transport":"serial"},"action":"silence","times":null},
  {"match":{"mnemonic":"SM?QD","transport":"serial"},"action":"drop"},
  {"match":{"mnemonic":"GL?RS","transport":"serial"},"action":"bad-check"},
  {"match":{"mnemonic":"*","transport":"serial","request":{"matches":"^SM"}},"action":"partial"},
  {"match":{"connection":999999},"action":"drop","times":null},
  {"match":{"peer":"10.0.0.1:5000"},"action":"drop","times":null},
  {"match":{"tag":"FFFFFFFF"},"action":"silence","times":null},
  {"match":{"mnemonic":"GL?RS","connection":999998},"action":"drop"},
  {"match":{"request":{"equals":"SM?XX"}},"action":"drop","times":null},
  {"match":{"request":{"startsWith":"SM?VCN02"}},"action":"drop","times":null},
  {"match":{"request":{"contains":"~N99~"}},"action":"drop","times":null},
  {"match":{"request":{"matches":"^SM\\?VC.*~N99~"}},"action":"drop","times":null}
])";

struct Side {
    std::uint16_t port = 0;
    std::unique_ptr<zub6::pos::PosClient> client;
    std::vector<double> latencies;  // microseconds
};
Side off, on;

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

double Mean(const std::vector<double>& values) {
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

bool RoundTrip(Side& side, const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = side.client->Transact(command, 5000);
    const auto end = std::chrono::steady_clock::now();
    if (outcome.status != zub6::pos::Status::Ok) return false;
    side.latencies.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    return true;
}

// Round trips to both sides in turn; which side goes first alternates too.
bool Pairs(const std::string& command) {
    for (int i = 0; i < kPairs; ++i) {
        Side& first = i % 2 == 0 ? off : on;
        Side& second = i % 2 == 0 ? on : off;
        if (!RoundTrip(first, command) || !RoundTrip(second, command)) return false;
    }
    return true;
}

void OnAgainstOff(benchmark::State& state, const std::string& command) {
    off.latencies.clear();
    on.latencies.clear();
    // The ratio of each iteration's medians: a stretch in which another program holds one side's core
    // moves one of them, not the figure of the whole run.
    std::vector<double> ratios;
    for (auto _ : state) {
        const std::size_t from = on.latencies.size();
        if (!Pairs(command)) {
            state.SkipWithError("a round trip failed");
            return;
        }
        const auto last = [from](const Side& side) {
            return std::vector<double>(side.latencies.begin() + static_cast<std::ptrdiff_t>(from),
                                       side.latencies.end());
        };
        ratios.push_back(Percentile(last(on), 0.5) / Percentile(last(off), 0.5));
    }
    const double p50Off = Percentile(off.latencies, 0.5), p50On = Percentile(on.latencies, 0.5);
    state.counters["p50_off_us"] = p50Off;
    state.counters["p50_on_us"] = p50On;
    state.counters["p99_off_us"] = Percentile(off.latencies, 0.99);
    state.counters["p99_on_us"] = Percentile(on.latencies, 0.99);
    state.counters["ratio_p50"] = p50On / p50Off;
    state.counters["ratio_mean"] = Mean(on.latencies) / Mean(off.latencies);
    state.counters["ratio_iter"] = Percentile(ratios, 0.5);
    std::printf(
        "%s: %zu round trips per side; median off %.1f us, on %.1f us (ratio %.3f); mean ratio %.3f; "
        "median of the %zu iterations' ratios %.3f\n",
        command.c_str(), on.latencies.size(), p50Off, p50On, p50On / p50Off, Mean(on.latencies) / Mean(off.latencies),
        ratios.size(), Percentile(ratios, 0.5));
}

std::unique_ptr<zub6::e2e::ModuleProcess> StartModule(const zub6::test::TempDir& dir, Side& side, bool control) {
    side.port = zub6::e2e::FreeTcpPort();
    std::vector<std::string> args = {"--accept-conditions",     "--protocol",       "tcp",      "--tcp-port",
                                     std::to_string(side.port), "--listen-address", "127.0.0.1"};
    if (control) {
        zub6::test::WriteFile(dir.File("rules.json"), kRules);
        args.insert(args.end(), {"--control-port", std::to_string(zub6::e2e::FreeTcpPort()), "--control-rules",
                                 dir.File("rules.json")});
    }
    auto module = std::make_unique<zub6::e2e::ModuleProcess>(dir.path().string(), args);
    std::string error;
    if (module->Ready()) side.client = zub6::pos::PosClient::ConnectTcp("127.0.0.1", side.port, 5000, error);
    return module;
}

}  // namespace

// The control plane's own work per exchange, in process: the packet split (done once, for the hook and
// the dispatcher), before, after, delivered, journaled and counted.
void ExchangeBookkeeping(benchmark::State& state) {
    zub6::control::ControlPlane plane(10'000);
    const std::string packet = zub6::FrameTcpRequest("GL?RS", 0, "");
    const zub6::Reply reply = zub6::FramedReply("GL!RS00", {zub6::ReplyFraming::Kind::Tcp, 0, ""});
    const zub6::ExchangeOrigin origin{zub6::Transport::Tcp, 1, "127.0.0.1:58502"};
    for (auto _ : state) {
        const auto start = plane.Before(origin, zub6::SplitPacket(zub6::Transport::Tcp, packet));
        benchmark::DoNotOptimize(plane.After(start.exchange, reply));
        plane.Delivered(start.exchange, true);
    }
}
BENCHMARK(ExchangeBookkeeping);

// The same with the twenty rules that never match it.
void ExchangeBookkeepingWithRules(benchmark::State& state) {
    zub6::control::ControlPlane plane(10'000);
    for (const auto& value : QJsonDocument::fromJson(kRules).array()) {
        QString problem;
        const auto rule = zub6::control::RuleFromJson(value.toObject(), problem);
        if (!rule || !plane.faults.Add(*rule)) {
            state.SkipWithError("a rule was not taken");
            return;
        }
    }
    const std::string packet = zub6::FrameTcpRequest("GL?RS", 0, "");
    const zub6::Reply reply = zub6::FramedReply("GL!RS00", {zub6::ReplyFraming::Kind::Tcp, 0, ""});
    const zub6::ExchangeOrigin origin{zub6::Transport::Tcp, 1, "127.0.0.1:58502"};
    for (auto _ : state) {
        const auto start = plane.Before(origin, zub6::SplitPacket(zub6::Transport::Tcp, packet));
        benchmark::DoNotOptimize(plane.After(start.exchange, reply));
        plane.Delivered(start.exchange, true);
    }
    if (plane.journal.LastSequence() != static_cast<std::uint64_t>(state.iterations()) ||
        plane.faults.All().size() != 20) {
        state.SkipWithError("a rule applied");
    }
}
BENCHMARK(ExchangeBookkeepingWithRules);

// Twenty iterations: 10,000 exchanges, so the journal has filled to its default size and drops its
// oldest entry on every new one by the end.
BENCHMARK_CAPTURE(OnAgainstOff, reset, std::string("GL?RS"))->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OnAgainstOff, date_time, std::string("SM?QD"))->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    zub6::test::TempDir offDir, onDir;
    auto offModule = StartModule(offDir, off, false);
    // ZUB6_BENCH_SAME=1 starts both sides without the control plane: what the two sides differ by alone.
    const bool same = std::getenv("ZUB6_BENCH_SAME") != nullptr;
    auto onModule = StartModule(onDir, on, !same);
    if (!off.client || !on.client) {
        std::cerr << "a module did not start or answer:\n" << offModule->Errors() << onModule->Errors() << std::endl;
        return 1;
    }
    // First connections and first file reads are not what is measured.
    if (!Pairs("SM?QD")) return 1;
    std::cout << "Control plane off and on (journal, 20 fault rules that never match), " << kPairs
              << " round trips a side in turn per iteration, one POS connection each" << std::endl;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    off.client.reset();
    on.client.reset();
    return offModule->Stop() == 0 && onModule->Stop() == 0 ? 0 : 1;
}
