// ECDSA on P-384 over a given digest: signing with a fresh random nonce, signing with a caller-supplied
// inverse nonce and r (the deterministic identity), and verification.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/Hex.h"
#include "identity/P384.h"

namespace zub6 {

struct EcdsaSignature {
    Bytes r;  // 48 bytes, big-endian
    Bytes s;  // 48 bytes, big-endian
};

// The values a nonce k contributes to a signature: kinv = k^-1 mod n and r = the X coordinate of k*G,
// not reduced mod n. Empty when k is zero mod n.
struct NonceValues {
    Bytes kinv;
    Bytes r;
};
[[nodiscard]] std::optional<NonceValues> P384NonceValues(std::span<const std::uint8_t> k);

// Signature with a fresh random nonce from the library.
[[nodiscard]] std::optional<EcdsaSignature> P384SignDigest(std::span<const std::uint8_t> scalar,
                                                           std::span<const std::uint8_t> digest);

// s = kinv * (e + r * d) mod n, with r kept exactly as given; e is the digest's leftmost 384 bits.
// Empty when s comes out zero.
[[nodiscard]] std::optional<EcdsaSignature> P384SignDigestWithNonce(std::span<const std::uint8_t> scalar,
                                                                    std::span<const std::uint8_t> digest,
                                                                    const NonceValues& nonce);

// The library's verification of (r, s) over the digest.
[[nodiscard]] bool P384VerifyDigest(const P384Point& publicKey, std::span<const std::uint8_t> digest,
                                    const EcdsaSignature& signature);

}  // namespace zub6
