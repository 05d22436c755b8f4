// What one POST /reset costs a test, against the real zub6 over HTTP: the five settings files rewritten
// as one change (ten fsyncs: each file's new contents, then its folder after each rename), the journal,
// rules, counters, clock and options. Two modules, one with its folder on the disk (a temporary folder)
// and one on tmpfs (/dev/shm, where an fsync costs next to nothing), and GET /health beside them for
// the HTTP round trip alone.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "support/HttpClient.h"
#include "support/ModuleProcess.h"
#include "support/TestModule.h"

namespace {

using zub6::control::test::HttpClient;
using zub6::e2e::FreeTcpPort;
using zub6::e2e::ModuleProcess;

struct Side {
    std::unique_ptr<ModuleProcess> module;
    std::unique_ptr<HttpClient> http;
};
Side disk, shm;

Side Start(const std::string& dir) {
    const std::uint16_t port = FreeTcpPort();
    Side side;
    side.module = std::make_unique<ModuleProcess>(
        std::filesystem::path(dir).parent_path().string(),
        std::vector<std::string>{"--dir", dir, "--accept-conditions", "--protocol", "tcp", "--tcp-port", "0",
                                 "--listen-address", "127.0.0.1", "--control-port", std::to_string(port)});
    side.http = std::make_unique<HttpClient>(port);
    return side;
}

void Reset(benchmark::State& state, Side& side) {
    for (auto _ : state) {
        if (side.http->Call("POST", "/reset").status != 200) state.SkipWithError("reset not answered 200");
    }
}

void Health(benchmark::State& state) {
    for (auto _ : state) {
        if (disk.http->Get("/health").status != 200) state.SkipWithError("health not answered 200");
    }
}

BENCHMARK_CAPTURE(Reset, disk, disk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(Reset, tmpfs, shm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(Health)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    zub6::test::TempDir diskDir;
    const std::filesystem::path shmDir =
        std::filesystem::path("/dev/shm") / ("zub6-reset-bench-" + std::to_string(QCoreApplication::applicationPid()));
    disk = Start((diskDir.path() / "module").string());
    shm = Start(shmDir.string());
    int code = 1;
    if (disk.module->Ready() && shm.module->Ready()) {
        std::cout << "POST /reset on a folder on the disk (" << diskDir.path().string() << ") and on tmpfs ("
                  << shmDir.string() << "); GET /health for the HTTP round trip alone" << std::endl;
        benchmark::RunSpecifiedBenchmarks();
        code = disk.module->Stop() == 0 && shm.module->Stop() == 0 ? 0 : 1;
    } else {
        std::cerr << "a module did not start:\n" << disk.module->Errors() << shm.module->Errors() << std::endl;
    }
    benchmark::Shutdown();
    std::filesystem::remove_all(shmDir);
    return code;
}
