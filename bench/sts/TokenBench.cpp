// Token engine costs on one core: a credit token with its decoder key derived for every token
// (DKGA02, DKGA04 under STA and MISTY1), beside one plain STA block encryption in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/Random.h"
#include "sts/DecoderKeys.h"
#include "sts/Misty1.h"
#include "sts/Sta.h"
#include "sts/TokenBuilders.h"

namespace zub6::sts {
namespace {

constexpr const char* kMeter = "00727000000000009";
constexpr const char* kVk = "5D5D5D5D5D5D5D5D3C3C3C3C3C3C3C3C9E8D7C6B";

// Feeds each ciphertext back in as the next plaintext, so every call depends on the one before and
// cannot be hoisted out of the loop. Items processed equals iterations, so the reported rate is
// blocks per second.
void StaEncryptBlock(benchmark::State& state) {
    std::uint64_t block = 0x05599863000119E6ull;
    for (auto _ : state) {
        block = StaEncrypt(0xE653341F9D5BF36Full, block);
        benchmark::DoNotOptimize(block);
    }
    state.SetItemsProcessed(state.iterations());
}

// Chains the block through the cipher the same way as the STA benchmark, with the key fixed
// outside the loop so only the encryption is timed.
void Misty1EncryptBlock(benchmark::State& state) {
    const Key128 key{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    Block block{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    for (auto _ : state) {
        block = Misty1Encrypt(key, block);
        benchmark::DoNotOptimize(block);
    }
    state.SetItemsProcessed(state.iterations());
}

// Derive the decoder key, then build and encode one credit token, as SM?VC does after its field checks.
template <int Dkga, Algorithm Alg>
void CreditTokenWithDerivation(benchmark::State& state) {
    // The control block text and the random source are built once, outside the timed loop, so each
    // iteration pays only for derivation, cipher setup and token building.
    const std::string control = ControlBlockText("2", "201457", "01", "2");
    SeededRandom random;
    const RndRule rule{true, &random, 0};
    // Counts the tokens issued. The pre-increment starts the TIDs at 1, and the 24-bit mask wraps
    // them: the call where tid reaches 0x1000000 gets TID 0.
    std::uint32_t tid = 0;
    for (auto _ : state) {
        // Dkga is a template constant, so each instantiation always takes the same branch. The
        // DKGA02 call is given neither Alg nor the "2014" argument, so the two STA-only rows
        // differ only in the derivation.
        const auto key =
            Dkga == 2 ? DeriveDkga02(kMeter, control, kVk) : DeriveDkga04(kMeter, control, kVk, "2014", Alg);
        const auto cipher = TokenCipher::Make(Alg, *key);
        const TokenForms token = BuildTransferToken(*cipher, kCreditClass, 0, ++tid & 0xFFFFFF, 0x0100, rule);
        benchmark::DoNotOptimize(token.digits.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(StaEncryptBlock);
BENCHMARK(Misty1EncryptBlock);
BENCHMARK(CreditTokenWithDerivation<2, Algorithm::Sta>)->Name("CreditToken/DKGA02/STA");
BENCHMARK(CreditTokenWithDerivation<4, Algorithm::Sta>)->Name("CreditToken/DKGA04/STA");
BENCHMARK(CreditTokenWithDerivation<4, Algorithm::Misty1>)->Name("CreditToken/DKGA04/MISTY1");

// Prints the table, then tokens per second beside the plain block encryption.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Keeps each successful run's adjusted CPU time under its benchmark name before the console
    // prints it. Errored runs are left out, so Finalize treats them as missing.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (!run.error_occurred) cpuTime_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto sta = cpuTime_.find("StaEncryptBlock");
        // Without the STA row (for example, filtered out), there is no reference, so no summary is
        // printed.
        if (sta == cpuTime_.end()) return;
        // The times are in nanoseconds, the default unit, so 1e9 / time gives a rate per second. A
        // 50 ns block is 20,000,000 blocks/s.
        std::printf("\nOne STA block: %.0f ns (%.0f blocks/s)\n", sta->second, 1e9 / sta->second);
        for (const char* name : {"CreditToken/DKGA02/STA", "CreditToken/DKGA04/STA", "CreditToken/DKGA04/MISTY1"}) {
            const auto t = cpuTime_.find(name);
            if (t == cpuTime_.end()) continue;
            // The last figure is the token's cost in STA blocks. For example, a 4,000 ns token
            // beside a 50 ns block prints 80.
            std::printf("%-26s %8.0f tokens/s on one core (%.1f us each, %.0f STA blocks)\n", name, 1e9 / t->second,
                        t->second / 1000.0, t->second / sta->second);
        }
    }

private:
    std::map<std::string, double> cpuTime_;
};

}  // namespace
}  // namespace zub6::sts

// The custom reporter replaces the default console one, so the summary follows the usual table.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    zub6::sts::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
