// The key load's P-384 steps. The stored texts are read once (a public key into a point, a scalar into
// 48 bytes through identity/P384.h); from there on points and bytes are passed, never hex text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/Hex.h"
#include "identity/P384.h"

namespace zub6 {

// The key as the affine point X = characters 3-98, Y = characters 99-194 (the "04" is not examined),
// when it passes the full public-key check: on the curve, not at infinity, of the group's order.
[[nodiscard]] std::optional<P384Point> ValidPublicKey(std::string_view publicKey);

// The scalar (hex of either case) times the base point, written as upper-case uncompressed hex, equals
// the public-key text exactly.
[[nodiscard]] bool KeyPairMatches(std::string_view publicKey, std::string_view privateScalar);

// Z for the key derivation: the ECDH shared secrets (X of scalar times peer, 48 bytes each) of the
// ephemeral and then the static scalar with the peer's key. Empty when either cannot be computed.
[[nodiscard]] std::optional<Bytes> SharedSecretZ(std::span<const std::uint8_t> ephemeralScalar,
                                                 std::span<const std::uint8_t> staticScalar, const P384Point& peer);

}  // namespace zub6
