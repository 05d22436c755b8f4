// STA and MISTY1 against published known answers, in both directions, and STA round trips.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/Hex.h"
#include "sts/Misty1.h"
#include "sts/Sta.h"

namespace zub6::sts {
namespace {

template <typename Array>
Array FromHexArray(const std::string& text) {
    const auto bytes = FromHex(text);
    Array out{};
    EXPECT_TRUE(bytes && bytes->size() == out.size()) << text;
    if (bytes && bytes->size() == out.size()) std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

struct CipherVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// STS compliance test vector (key and blocks in the module's byte order).
TEST(Sta, KnownAnswerBothDirections) {
    const CipherVector v{"E653341F9D5BF36F", "05599863000119E6", "492083C0AE7CE455"};
    const auto key = FromHexArray<Block>(v.key);
    EXPECT_EQ(ToHex(StaEncrypt(key, FromHexArray<Block>(v.plain))), v.cipher);
    EXPECT_EQ(ToHex(StaDecrypt(key, FromHexArray<Block>(v.cipher))), v.plain);
}

TEST(Sta, DecryptUndoesEncryptForAnyKeyAndBlock) {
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
    EXPECT_NE(StaEncrypt(~std::uint64_t{0}, std::uint64_t{0}), StaEncrypt(std::uint64_t{0}, std::uint64_t{0}));
}

// RFC 2994, section 3 (test data).
TEST(Misty1, Rfc2994VectorsBothDirections) {
    const CipherVector vectors[] = {
        {"00112233445566778899AABBCCDDEEFF", "0123456789ABCDEF", "8B1DA5F56AB3D07C"},
        {"00112233445566778899AABBCCDDEEFF", "FEDCBA9876543210", "04B68240B13BE95D"},
    };
    for (const auto& v : vectors) {
        const auto key = FromHexArray<Key128>(v.key);
        EXPECT_EQ(ToHex(Misty1Encrypt(key, FromHexArray<Block>(v.plain))), v.cipher);
        EXPECT_EQ(ToHex(Misty1Decrypt(key, FromHexArray<Block>(v.cipher))), v.plain);
    }
}

}  // namespace
}  // namespace zub6::sts
