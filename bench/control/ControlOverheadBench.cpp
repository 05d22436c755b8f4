// What the control plane costs the POS: three real modules side by side, one without --control-port, one
// with it (every exchange journaled, 20 fault rules that never match it, loaded with --control-rules) and
// one the same with a browser console open on it, answer the same round trips over loopback in turn, one
// round trip each, so all sides see the same machine load. Prints each side's median and 99th percentile
// and the ratios on/off and console/on.
//
// The open console is played by real HTTP requests at the page's own rates (console.js): the journal's
// long-poll again at most every 500 ms, /metrics every 2 s, /health every 10 s and, as when the
// registers panel is shown, /state every 5 s.
//
// Run it pinned to one core (taskset -c 0 ...): a module that shares its core with this client answers
// about twice as fast as one that does not, so unpinned the scheduler's placement outweighs the figure.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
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
    std::uint16_t controlPort = 0;
    std::unique_ptr<zub6::pos::PosClient> client;
    std::vector<double> latencies;  // microseconds
};
Side off, on, console;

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

// Round trips to every side in turn; which side goes first rotates too.
bool Pairs(const std::string& command) {
    Side* sides[] = {&off, &on, &console};
    for (int i = 0; i < kPairs; ++i) {
        for (int k = 0; k < 3; ++k)
            if (!RoundTrip(*sides[(i + k) % 3], command)) return false;
    }
    return true;
}

// One HTTP/1.1 GET on a connection of its own, as a browser's fetch: the answer's body ("" on failure).
std::string HttpGet(std::uint16_t port, const std::string& target) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[65536];
            for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(s);
    const auto body = answer.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

// A number after "key": in a JSON text; 0 when there is none.
std::uint64_t NumberAfter(const std::string& text, const std::string& key, std::size_t from) {
    const auto at = text.find("\"" + key + "\":", from);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + key.size() + 3, nullptr, 10);
}

// A browser console open on a module, at the page's rates, until stopped.
class OpenConsole {
public:
    explicit OpenConsole(std::uint16_t port) : port_(port) {
        journal_ = std::thread([this] { Journal(); });
        polls_ = std::thread([this] { Polls(); });
    }
    ~OpenConsole() {
        stop_ = true;
        journal_.join();
        polls_.join();
    }
    OpenConsole(const OpenConsole&) = delete;
    OpenConsole& operator=(const OpenConsole&) = delete;
    std::uint64_t JournalAnswers() const { return answers_; }

private:
    static constexpr std::size_t kKeep = 500;
    void Journal() {
        using namespace std::chrono;
        std::uint64_t since = 0;
        bool read = false;
        while (!stop_) {
            const auto began = steady_clock::now();
            // A short wait, where the page waits 25 s, so that the benchmark ends promptly.
            const std::string body =
                HttpGet(port_, "/journal?since=" + std::to_string(since) + "&limit=" + std::to_string(kKeep) +
                                   "&wait=" + (read ? "1000" : "0"));
            read = true;
            ++answers_;
            const auto last = NumberAfter(body, "last", body.rfind("\"last\":"));
            const auto newest = body.rfind("\"sequence\":");
            std::size_t entries = 0;
            for (auto at = body.find("\"sequence\":"); at != std::string::npos; at = body.find("\"sequence\":", at + 1))
                ++entries;
            if (last > since + kKeep && entries == kKeep) {
                since = last - kKeep;  // behind: the next request asks for the newest
            } else {
                since = newest == std::string::npos ? last : NumberAfter(body, "sequence", newest);
            }
            std::this_thread::sleep_until(began + milliseconds(500));
        }
    }
    void Polls() {
        using namespace std::chrono;
        for (int tick = 0; !stop_; ++tick) {  // one tick a second
            if (tick % 2 == 0) HttpGet(port_, "/metrics");
            if (tick % 5 == 0) HttpGet(port_, "/state");
            if (tick % 10 == 0) HttpGet(port_, "/health");
            for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(milliseconds(100));
        }
    }
    std::uint16_t port_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> answers_{0};
    std::thread journal_, polls_;
};

void OnAgainstOff(benchmark::State& state, const std::string& command) {
    off.latencies.clear();
    on.latencies.clear();
    console.latencies.clear();
    // The ratio of each iteration's medians: a stretch in which another program holds one side's core
    // moves one of them, not the figure of the whole run.
    std::vector<double> ratios, consoleRatios;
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
        consoleRatios.push_back(Percentile(last(console), 0.5) / Percentile(last(on), 0.5));
    }
    const double p50Off = Percentile(off.latencies, 0.5), p50On = Percentile(on.latencies, 0.5);
    state.counters["p50_off_us"] = p50Off;
    state.counters["p50_on_us"] = p50On;
    state.counters["p99_off_us"] = Percentile(off.latencies, 0.99);
    state.counters["p99_on_us"] = Percentile(on.latencies, 0.99);
    state.counters["ratio_p50"] = p50On / p50Off;
    state.counters["ratio_mean"] = Mean(on.latencies) / Mean(off.latencies);
    state.counters["ratio_iter"] = Percentile(ratios, 0.5);
    const double p50Console = Percentile(console.latencies, 0.5);
    state.counters["p50_console_us"] = p50Console;
    state.counters["console_ratio_iter"] = Percentile(consoleRatios, 0.5);
    std::printf(
        "%s: %zu round trips per side; median off %.1f us, on %.1f us (ratio %.3f); mean ratio %.3f; "
        "median of the %zu iterations' ratios %.3f\n",
        command.c_str(), on.latencies.size(), p50Off, p50On, p50On / p50Off, Mean(on.latencies) / Mean(off.latencies),
        ratios.size(), Percentile(ratios, 0.5));
    std::printf(
        "%s: console open: median %.1f us against %.1f us without (ratio %.3f); mean ratio %.3f; median of the "
        "iterations' ratios %.3f\n",
        command.c_str(), p50Console, p50On, p50Console / p50On, Mean(console.latencies) / Mean(on.latencies),
        Percentile(consoleRatios, 0.5));
}

std::unique_ptr<zub6::e2e::ModuleProcess> StartModule(const zub6::test::TempDir& dir, Side& side, bool control) {
    side.port = zub6::e2e::FreeTcpPort();
    std::vector<std::string> args = {"--accept-conditions",     "--protocol",       "tcp",      "--tcp-port",
                                     std::to_string(side.port), "--listen-address", "127.0.0.1"};
    if (control) {
        zub6::test::WriteFile(dir.File("rules.json"), kRules);
        side.controlPort = zub6::e2e::FreeTcpPort();
        args.insert(args.end(),
                    {"--control-port", std::to_string(side.controlPort), "--control-rules", dir.File("rules.json")});
    }
    auto module = std::make_unique<zub6::e2e::ModuleProcess>(dir.path().string(), args);
    std::string error;
    if (module->Ready()) side.client = zub6::pos::PosClient::ConnectTcp("127.0.0.1", side.port, 5000, error);
    return module;
}

// GL?RS exchanges on one TCP connection through the plane, for as long as the benchmark runs.
void Exchanges(benchmark::State& state, zub6::control::ControlPlane& plane) {
    const std::string packet = zub6::FrameTcpRequest("GL?RS", 0, "");
    const zub6::Reply reply = zub6::FramedReply("GL!RS00", {zub6::ReplyFraming::Kind::Tcp, 0, ""});
    const zub6::ExchangeOrigin origin{zub6::Transport::Tcp, 1, "127.0.0.1:58502"};
    for (auto _ : state) {
        const auto start = plane.Before(origin, zub6::SplitPacket(zub6::Transport::Tcp, packet));
        benchmark::DoNotOptimize(plane.After(start.exchange, reply));
        plane.Delivered(start.exchange, true);
    }
}

}  // namespace

// The control plane's own work per exchange, in process: the packet split (done once, for the hook and
// the dispatcher), before, after, delivered, journaled and counted.
void ExchangeBookkeeping(benchmark::State& state) {
    zub6::control::ControlPlane plane(10'000);
    Exchanges(state, plane);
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
    Exchanges(state, plane);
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
    zub6::test::TempDir consoleDir;
    auto consoleModule = StartModule(consoleDir, console, !same);
    if (!off.client || !on.client || !console.client) {
        std::cerr << "a module did not start or answer:\n"
                  << offModule->Errors() << onModule->Errors() << consoleModule->Errors() << std::endl;
        return 1;
    }
    std::unique_ptr<OpenConsole> browser;
    if (!same) browser = std::make_unique<OpenConsole>(console.controlPort);
    // First connections and first file reads are not what is measured.
    if (!Pairs("SM?QD")) return 1;
    std::cout << "Control plane off, on (journal, 20 fault rules that never match) and on with a console open, "
              << kPairs << " round trips a side in turn per iteration, one POS connection each" << std::endl;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (browser) std::cout << "The console's journal requests answered: " << browser->JournalAnswers() << std::endl;
    browser.reset();
    off.client.reset();
    on.client.reset();
    console.client.reset();
    return offModule->Stop() == 0 && onModule->Stop() == 0 && consoleModule->Stop() == 0 ? 0 : 1;
}
