// STA and MISTY1 against the known answers of tests/data/kat/, in both directions, and STA round trips.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/Hex.h"
#include "sts/Misty1.h"
#include "sts/Sta.h"
#include "support/KatFile.h"

namespace zub6::sts {
namespace {

// Bad hex or a wrong length is reported, and the function then returns a zero-filled array so the
// loop can go on to the next vector.
template <typename Array>
Array FromHexArray(const std::string& text) {
    const auto bytes = FromHex(text);
    Array out{};
    EXPECT_TRUE(bytes && bytes->size() == out.size()) << text;
    if (bytes && bytes->size() == out.size()) std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

// Each vector is checked in both directions, and v.where names the failing vector.
TEST(Sta, KnownAnswersBothDirections) {
    for (const auto& v : test::ReadKatFile("sta.txt")) {
        const auto key = FromHexArray<Block>(v.Text("Key"));
        EXPECT_EQ(ToHex(StaEncrypt(key, FromHexArray<Block>(v.Text("Plain")))), v.Text("Cipher")) << v.where;
        EXPECT_EQ(ToHex(StaDecrypt(key, FromHexArray<Block>(v.Text("Cipher")))), v.Text("Plain")) << v.where;
    }
}

TEST(Sta, DecryptUndoesEncryptForAnyKeyAndBlock) {
    // The fixed seed makes the run repeatable. The all-zero key, the all-ones key and 200 random
    // keys, each with three blocks, give 606 round trips.
    std::mt19937_64 rng(20250131);
    std::vector<std::uint64_t> keys = {0, ~std::uint64_t{0}};
    for (int i = 0; i < 200; ++i) keys.push_back(rng());
    for (const std::uint64_t key : keys) {
        for (const std::uint64_t block : {std::uint64_t{0}, ~std::uint64_t{0}, rng()}) {
            const std::uint64_t c = StaEncrypt(key, block);
            EXPECT_EQ(StaDecrypt(key, c), block) << std::hex << key << " " << block;
        }
    }
    // A cipher that leaves its input alone would pass the round trip; it must not.
    EXPECT_NE(StaEncrypt(std::uint64_t{0}, std::uint64_t{0}), std::uint64_t{0});
    // Two different keys must give different output for the same block.
    EXPECT_NE(StaEncrypt(~std::uint64_t{0}, std::uint64_t{0}), StaEncrypt(std::uint64_t{0}, std::uint64_t{0}));
}

TEST(Misty1, KnownAnswersBothDirections) {
    for (const auto& v : test::ReadKatFile("misty1.txt")) {
        const auto key = FromHexArray<Key128>(v.Text("Key"));
        EXPECT_EQ(ToHex(Misty1Encrypt(key, FromHexArray<Block>(v.Text("Plain")))), v.Text("Cipher")) << v.where;
        EXPECT_EQ(ToHex(Misty1Decrypt(key, FromHexArray<Block>(v.Text("Cipher")))), v.Text("Plain")) << v.where;
    }
}

}  // namespace
}  // namespace zub6::sts
