// What the window costs: the time from launching the real zub6 until its TCP server accepts a POS,
// without a window (--headless) and with the window (on the offscreen platform), and the resident memory
// of both right after start-up and after 10,000 commands from a POS.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "pos/PosClient.h"
#include "store/FactoryDefaults.h"
#include "store/IniFile.h"
#include "support/TestModule.h"

namespace {

// The number of POS commands MemoryAfterCommands sends after start-up.
constexpr int kCommands = 10000;

enum Front : int { kHeadless = 0, kWindow = 1 };

// Port 0 lets the system choose. The listening socket closes when probe is destroyed on return,
// which frees the port for the module to bind.
std::uint16_t FreeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A working directory as an operator leaves it: conditions accepted, TCP on the given port.
bool Prepare(const zub6::test::TempDir& dir, std::uint16_t port) {
    const auto paths = zub6::SettingsPaths::InDirectory(dir.path().string());
    // Writes factory defaults for all four settings files and stops at the first one that cannot
    // be written.
    for (const std::string* file : {&paths.registers, &paths.config, &paths.ephemeral, &paths.deterministic}) {
        if (!zub6::WriteFactoryDefaults(paths, *file)) return false;
    }
    // Then sets three configuration values. The && chain returns false at the first write that
    // fails.
    return zub6::WriteIniValue(paths.config, "SETUP", "SMTYPE", "TSM500") &&
           zub6::WriteIniValue(paths.config, "SETUP", "TCPPORT", std::to_string(port)) &&
           zub6::WriteIniValue(paths.config, "CONDITIONS", "ACCEPTED", "YES");
}

class Module {
public:
    // Strips the display variables, so the headless run cannot reach a real display and the window
    // run is pinned to the offscreen platform.
    Module(const zub6::test::TempDir& dir, Front front) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (front == kWindow) env.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(QString::fromStdString(dir.path().string()));
        // Both output streams go to the null device, so nothing the module prints has to be read.
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(ZUB6_EXECUTABLE, front == kHeadless ? QStringList{"--headless"} : QStringList{});
    }
    // Asks the module to end, waits up to 10 s, then kills it and waits up to 5 s more for it to
    // go.
    ~Module() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(5000);
    }

    // Bounded wait until a POS can connect; false when the module never listened.
    bool WaitUntilListening(std::uint16_t port) {
        // Polls for up to 20 s. Each attempt waits up to 100 ms to connect, then 0.5 ms, and it
        // gives up early once the process has exited.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(100)) return true;
            if (process_.state() == QProcess::NotRunning) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return false;
    }

    // Resident set size in KiB, from /proc.
    long ResidentKiB() const {
        // Reads /proc/<pid>/status. A line "VmRSS:    12345 kB" becomes 12345, because stol skips
        // the spaces and stops at " kB". Without such a line it returns -1.
        std::ifstream status("/proc/" + std::to_string(process_.processId()) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        }
        return -1;
    }

private:
    QProcess process_;
};

void LaunchToListening(benchmark::State& state) {
    const auto front = static_cast<Front>(state.range(0));
    for (auto _ : state) {
        zub6::test::TempDir dir;
        const std::uint16_t port = FreeTcpPort();
        if (!Prepare(dir, port)) {
            state.SkipWithError("cannot prepare the settings files");
            return;
        }
        // The clock starts before the Module is constructed, so process launch counts. The time is
        // recorded even when listening fails.
        const auto start = std::chrono::steady_clock::now();
        Module module(dir, front);
        const bool listening = module.WaitUntilListening(port);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!listening) {
            state.SkipWithError("the module did not start listening");
            return;
        }
    }
    state.SetLabel(front == kWindow ? "with the window (offscreen)" : "headless");
}

void MemoryAfterCommands(benchmark::State& state) {
    const auto front = static_cast<Front>(state.range(0));
    for (auto _ : state) {
        zub6::test::TempDir dir;
        const std::uint16_t port = FreeTcpPort();
        if (!Prepare(dir, port)) {
            state.SkipWithError("cannot prepare the settings files");
            return;
        }
        Module module(dir, front);
        if (!module.WaitUntilListening(port)) {
            state.SkipWithError("the module did not start listening");
            return;
        }
        state.counters["rss_start_MiB"] = static_cast<double>(module.ResidentKiB()) / 1024.0;
        std::string error;
        auto pos = zub6::pos::PosClient::ConnectTcp("127.0.0.1", port, 5000, error);
        if (!pos) {
            state.SkipWithError(error.c_str());
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCommands; ++i) {
            // Even i sends "SM?DI" and odd i sends "SM?QD", giving 5,000 of each.
            const auto outcome = pos->Transact(i % 2 ? "SM?QD" : "SM?DI", 5000);
            // A reply counts as accepted when "00" sits at positions 5 and 6, just after the
            // five-character mnemonic.
            if (outcome.status != zub6::pos::Status::Ok || outcome.reply.text.compare(5, 2, "00") != 0) {
                state.SkipWithError(("command refused: " + outcome.reply.text + outcome.error).c_str());
                return;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The iteration time covers only the 10,000 commands, not the launch or the wait for
        // listening.
        state.SetIterationTime(seconds);
        state.counters["rss_after_10k_MiB"] = static_cast<double>(module.ResidentKiB()) / 1024.0;
        state.counters["commands_per_s"] = kCommands / seconds;
    }
    state.SetLabel(front == kWindow ? "with the window (offscreen)" : "headless");
}

// Ten launches per front, averaged, reported in milliseconds.
BENCHMARK(LaunchToListening)
    ->ArgName("window")
    ->Arg(kHeadless)
    ->Arg(kWindow)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// A single iteration per front, because each gives one pair of memory readings.
BENCHMARK(MemoryAfterCommands)
    ->ArgName("window")
    ->Arg(kHeadless)
    ->Arg(kWindow)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The application object is created before any QProcess or socket and lasts for the whole run.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
