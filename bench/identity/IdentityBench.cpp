// Costs of the identity operations: one DES block, one SHA-384 record digest, a record signature with
// the stored nonce and with a random one, one ECDH shared secret, and a whole deterministic module
// key-pair generation over real identity files (reads, signature, verification, durable write).
#include <benchmark/benchmark.h>

#include <string>

#include "identity/Des.h"
#include "identity/Digest.h"
#include "identity/IdentityText.h"
#include "identity/KeyGeneration.h"
#include "identity/P384.h"
#include "store/FactoryDefaults.h"
#include "store/FactoryIdentity.h"
#include "support/TestModule.h"

namespace zub6 {
namespace {

// Parsed on the first call only and then held in a function-local static, so no signing or
// shared-secret benchmark times the hex parse.
const Bytes& ManufacturerKey() {
    static const Bytes key = P384PrivateScalarFromHex(factory::kManufacturerPrivate).value();
    return key;
}

// The module record up to and including the '|' that opens "|SMMAN". If that marker were absent,
// find would give npos, npos + 1 wraps to 0, and the text would be empty.
const std::string kSignedPart(factory::kModuleRecord.substr(0, factory::kModuleRecord.find("|SMMAN") + 1));

void DesBlock(benchmark::State& state) {
    const Bytes key(8, 0x70);
    Bytes block(8, 0);
    for (auto _ : state) {
        // Each output block is the next input, so every iteration depends on the one before and
        // none can be folded away.
        block = DesEncryptBlock(key, block);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(DesBlock);

void RecordDigest(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Sha384Hex(kSignedPart));
}
BENCHMARK(RecordDigest);

void SignWithStoredNonce(benchmark::State& state) {
    for (auto _ : state) {
        // The same call as below except for the flag and nonce: true with the stored module nonce
        // here, false with an empty nonce there. The difference between the two figures is the
        // cost of making the random nonce.
        benchmark::DoNotOptimize(SignRecordText(kSignedPart, ManufacturerKey(), true, factory::kModuleNonce));
    }
}
BENCHMARK(SignWithStoredNonce)->Unit(benchmark::kMicrosecond);

void SignWithRandomNonce(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SignRecordText(kSignedPart, ManufacturerKey(), false, ""));
}
BENCHMARK(SignWithRandomNonce)->Unit(benchmark::kMicrosecond);

void SharedSecret(benchmark::State& state) {
    // The peer point is parsed once, outside the loop, so only the shared-secret computation is
    // timed.
    const P384Point peer = P384PointFromText(factory::kModuleQ).value();
    for (auto _ : state) benchmark::DoNotOptimize(P384SharedSecret(ManufacturerKey(), peer));
}
BENCHMARK(SharedSecret)->Unit(benchmark::kMicrosecond);

void DeterministicModuleGeneration(benchmark::State& state) {
    test::TestModule m;
    // The deterministic identity file must hold the factory defaults before generation can read
    // it.
    if (!WriteFactoryDefaults(m.ctx.paths, m.ctx.paths.deterministic)) state.SkipWithError("no identity file");
    GenerationInput input;
    input.key = IdentityKey::Module;
    input.identityFile = m.ctx.paths.deterministic;
    input.manufacturerScalar = factory::kManufacturerPrivate;
    // Every iteration regenerates into the same identity file, overwriting what the previous one
    // wrote.
    for (auto _ : state) {
        if (GenerateKeyPair(input).result != GenerationResult::Generated) state.SkipWithError("generation failed");
    }
}
BENCHMARK(DeterministicModuleGeneration)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zub6

BENCHMARK_MAIN();
