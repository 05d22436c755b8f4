// The NIST P-384 curve (secp384r1): private scalars, public points and their text, key generation,
// point multiplication, public-key validation and the ECDH shared secret.
// Scalars are big-endian byte strings; points are affine coordinates of 48 bytes each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/Hex.h"

namespace zub6 {

inline constexpr std::size_t kP384Bytes = 48;           // one coordinate, one scalar
inline constexpr std::size_t kP384PointTextSize = 194;  // "04" + 96 + 96 hex digits

struct P384Point {
    Bytes x;  // 48 bytes
    Bytes y;  // 48 bytes
    bool operator==(const P384Point&) const = default;
};

// "04" followed by X and Y, upper-case hex, 194 characters.
[[nodiscard]] std::string P384PointText(const P384Point& point);
// The uncompressed encoding: the byte 0x04, X, Y (97 bytes for a point of full-size coordinates).
[[nodiscard]] Bytes P384PointOctets(const P384Point& point);

// A 194-character public-key text: X from characters 3-98, Y from 99-194 (hex of either case). The
// first two characters are not examined. Says nothing about the point lying on the curve.
[[nodiscard]] std::optional<P384Point> P384PointFromText(std::string_view text);

// The group order n, 48 bytes.
[[nodiscard]] Bytes P384Order();

// A stored private scalar: non-empty hex of either case (leading zeros allowed), value in 1 .. n-1.
// Comes back as 48 bytes.
[[nodiscard]] std::optional<Bytes> P384PrivateScalarFromHex(std::string_view text);

// A fresh key pair from the library's key generation (curve chosen by its NID); its private scalar.
[[nodiscard]] std::optional<Bytes> GenerateP384PrivateScalar();

// scalar * G. Empty when the product is the point at infinity (scalar 0 mod n).
[[nodiscard]] std::optional<P384Point> P384MultiplyBase(std::span<const std::uint8_t> scalar);

// scalar * point. Empty when the point is not on the curve or the product is the point at infinity.
[[nodiscard]] std::optional<P384Point> P384Multiply(const P384Point& point, std::span<const std::uint8_t> scalar);

// The library's full public-key check: coordinates in the field, point on the curve, of order n, not
// the point at infinity.
[[nodiscard]] bool P384IsValidPublicKey(const P384Point& point);

// ECDH through the library's derive: the X coordinate of scalar * peer, 48 bytes. Empty when the
// scalar is zero mod n or the peer key fails validation.
[[nodiscard]] std::optional<Bytes> P384SharedSecret(std::span<const std::uint8_t> scalar, const P384Point& peer);

}  // namespace zub6
