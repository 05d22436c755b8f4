// Key load commands end to end: one "SM?KC" (deterministic and ephemeral mode) and one "SM?KL", each a
// round trip to the real zub6 over loopback TCP, as a KMC sees it. The time per iteration is the time
// of one command.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <iostream>
#include <memory>

#include "KeyLoadRun.h"
#include "pos/PosClient.h"
#include "store/FactoryDefaults.h"
#include "support/ModuleProcess.h"
#include "support/TestModule.h"
#include "ui/KeyActions.h"

namespace {

using namespace zub6;

// Used both as the connect timeout and as the wait for each command's reply.
constexpr int kWaitMs = 20000;

// A module in a directory of its own with a KMC connection to it.
struct RunningModule {
    // Any failed step returns early and leaves client or plan empty. Ok() then reports false and
    // the benchmarks skip instead of failing here. For ephemeral mode the deterministic option is
    // turned off, and the manufacturer key pair then the module key pair are generated before the
    // process starts.
    explicit RunningModule(bool deterministic) {
        if (!EnsureSettingsFiles(files.ctx)) return;
        if (!deterministic) {
            files.panel.options.deterministic = false;
            if (OnGenerateKeyPairClicked(files.ctx, IdentityKey::Manufacturer) != GenerationResult::Generated ||
                OnGenerateKeyPairClicked(files.ctx, IdentityKey::Module) != GenerationResult::Generated)
                return;
        }
        // The port is picked here and passed as --tcp-port, so the client knows where to connect.
        const std::uint16_t port = e2e::FreeTcpPort();
        process = std::make_unique<e2e::ModuleProcess>(
            files.dir.path().string(),
            std::vector<std::string>{"--accept-conditions", "--protocol", "tcp", "--tcp-port", std::to_string(port),
                                     "--listen-address", "127.0.0.1", "--mode",
                                     deterministic ? "deterministic" : "ephemeral"});
        if (!process->Ready()) return;
        std::string error;
        client = pos::PosClient::ConnectTcp("127.0.0.1", port, kWaitMs, error);
        // The module key is read from the identity file that matches the mode the process was
        // started in.
        const auto moduleKey = kmcsim::ModuleKeyFromIdentityFile(deterministic ? files.ctx.paths.deterministic
                                                                               : files.ctx.paths.ephemeral);
        // The plan pairs a new KMC key with the module's key. Both the connection and the key must
        // exist.
        if (client && moduleKey) plan = kmcsim::KeyLoadPlan{*kmcsim::MakeKmcKey(""), *moduleKey, {}};
    }
    bool Ok() const { return client && plan; }

    test::TestModule files;
    std::unique_ptr<e2e::ModuleProcess> process;
    std::unique_ptr<pos::PosClient> client;
    std::optional<kmcsim::KeyLoadPlan> plan;
};

// These point at objects in main's frame and are set before RunSpecifiedBenchmarks, which is what
// lets the benchmark functions reach them.
RunningModule* deterministicModule = nullptr;
RunningModule* ephemeralModule = nullptr;

void KeyLoadRequest(benchmark::State& state, bool deterministic) {
    RunningModule* module = deterministic ? deterministicModule : ephemeralModule;
    if (!module || !module->Ok()) return state.SkipWithError("module did not start");
    // Built once before the loop, so only the round trip is timed.
    const std::string command = "SM?KCP" + module->plan->kmc.Record() + "~";
    for (auto _ : state) {
        const pos::Outcome outcome = module->client->Transact(command, kWaitMs);
        // rfind(prefix, 0) == 0 is a starts-with test. Any other status or reply stops the
        // benchmark with the reply and error text.
        if (outcome.status != pos::Status::Ok || outcome.reply.text.rfind("SM!KC00P", 0) != 0)
            return state.SkipWithError(("SM?KC failed: " + outcome.reply.text + outcome.error).c_str());
    }
}

void LoadKey(benchmark::State& state) {
    RunningModule* module = deterministicModule;
    if (!module || !module->Ok()) return state.SkipWithError("module did not start");
    // A copy of the plan that stops at the Response stage. Key agreement runs once, outside the
    // timed loop, and yields the session and slot id that every SM?KL below uses.
    kmcsim::KeyLoadPlan plan = *module->plan;
    plan.lastStage = kmcsim::Stage::Response;
    const kmcsim::KeyLoadResult agreed = kmcsim::RunKeyLoad(*module->client, plan);
    if (!agreed.ok) return state.SkipWithError(("key agreement failed: " + agreed.error).c_str());
    std::string error;
    // A fixed key spec, so each iteration loads identical key material.
    const auto key = kmcsim::ParseKeySpec("00112233445566778899AABBCCDDEEFF01234567", error);
    // One record sent again and again: each time it unwraps and replaces the same register.
    const std::string command =
        "SM?KLP" + agreed.slotId + "~P" + kmcsim::WrapKeyRecord(*agreed.session, *key, kmcsim::RandomNonce()) + "~";
    for (auto _ : state) {
        const pos::Outcome outcome = module->client->Transact(command, kWaitMs);
        if (outcome.status != pos::Status::Ok || outcome.reply.text.rfind("SM!KL00N", 0) != 0)
            return state.SkipWithError(("SM?KL failed: " + outcome.reply.text + outcome.error).c_str());
    }
}

}  // namespace

BENCHMARK_CAPTURE(KeyLoadRequest, deterministic, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(KeyLoadRequest, ephemeral, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadKey)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Both modules are started before any benchmark runs, even when a filter selects only one.
    // They stop when main returns.
    RunningModule deterministic(true), ephemeral(false);
    deterministicModule = &deterministic;
    ephemeralModule = &ephemeral;
    std::cout << "Each figure is one command's round trip to zub6 over loopback TCP, durable settings writes "
                 "included.\n";
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
