// P-384 key checks and ECDH for the key load: public keys and scalars as the module stores them,
// in hex text ("04" + X + Y, 194 digits; a scalar of up to 96 digits).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zub6 {

// The key as the affine point X = characters 3-98, Y = characters 99-194 (the "04" is not examined)
// passes the full public-key check: on the curve, not at infinity, of the group's order.
bool ValidatePublicKey(std::string_view publicKey);

// The scalar times the base point, written as upper-case uncompressed hex, equals the text exactly.
bool KeyPairMatches(std::string_view publicKey, std::string_view privateScalar);

// The ECDH shared secret (X of scalar times peer point, 48 bytes) as 96 upper-case hex digits;
// empty on any failure (bad scalar, peer key not on the curve, ...).
std::string EcdhSharedSecret(std::string_view privateScalar, std::string_view peerPublicKey);

// Scalar times the base point as "04" + X + Y in upper-case hex; empty unless the scalar is hex text
// of a value from 1 to n-1.
std::optional<std::string> PublicKeyOf(std::string_view privateScalar);

// A fresh P-384 key pair from the library's key generation; its private scalar in upper-case hex.
std::optional<std::string> GenerateP384Scalar();

}  // namespace zub6
