// Settings file costs: one register attribute read, one durable WriteIniValue into a 3 KB file, and the
// bare atomic replacement of the same bytes by hand (temporary file, write, fsync, rename, folder
// fsync), measured in the same run; prints both and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "store/FactoryDefaults.h"
#include "store/IniFile.h"
#include "support/TestModule.h"

namespace zub6 {
namespace {

const test::TempDir& Dir() {
    static const test::TempDir dir;
    return dir;
}

// A settings file of about 3 KB: 40 sections of two keys.
std::string ThreeKilobyteFile() {
    const std::string file = Dir().File("BENCH.INI");
    std::vector<IniEntry> entries;
    for (int s = 0; entries.size() < 80; ++s) {
        entries.push_back({"SECTION" + std::to_string(s), "KEY", "0123456789ABCDEF"});
        entries.push_back({"SECTION" + std::to_string(s), "STAMP", "20250131T142530Z"});
    }
    std::remove(file.c_str());
    if (!WriteIniValues(file, entries)) std::abort();
    return file;
}

void ReadRegisterAttribute(benchmark::State& state) {
    const auto paths = SettingsPaths::InDirectory(Dir().path().string());
    if (!WriteFactoryDefaults(paths, paths.registers)) state.SkipWithError("no register file");
    for (auto _ : state) benchmark::DoNotOptimize(ReadIniValue(paths.registers, "VKREG13", "IUT"));
}

void DurableWriteIniValue(benchmark::State& state) {
    const std::string file = ThreeKilobyteFile();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        if (!WriteIniValue(file, "SECTION20", "KEY", flip ? "FEDCBA9876543210" : "0123456789ABCDEF"))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(test::ReadFile(file).size()));
}

// The same replacement done by hand on the same bytes, without reading or parsing anything.
void BareAtomicSequence(benchmark::State& state) {
    const std::string file = ThreeKilobyteFile();
    const std::string bytes = test::ReadFile(file);
    const std::string temporary = Dir().File(".BENCH.INI.tmp");
    const std::string folder = Dir().path().string();
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                        ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!ok || ::rename(temporary.c_str(), file.c_str()) != 0 || dir < 0 || ::fsync(dir) != 0)
            state.SkipWithError("bare sequence failed");
        if (dir >= 0) ::close(dir);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

BENCHMARK(ReadRegisterAttribute);
BENCHMARK(DurableWriteIniValue)->UseRealTime()->MinTime(2.0);
BENCHMARK(BareAtomicSequence)->UseRealTime()->MinTime(2.0);

// Prints the usual table, then the write's cost relative to the bare sequence.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (!run.error_occurred) realTime_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto write = realTime_.find("DurableWriteIniValue");
        const auto bare = realTime_.find("BareAtomicSequence");
        if (write == realTime_.end() || bare == realTime_.end() || bare->second <= 0) return;
        std::printf("\nWriteIniValue %.1f us, bare atomic sequence %.1f us, ratio %.2f (target at most 1.30)\n",
                    write->second / 1000.0, bare->second / 1000.0, write->second / bare->second);
    }

private:
    std::map<std::string, double> realTime_;
};

}  // namespace
}  // namespace zub6

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    zub6::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
