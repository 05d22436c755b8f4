// The KMC's own cryptography, written straight on OpenSSL and apart from the module's code, so that a
// key load run by the simulator checks the module instead of mirroring it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub6::kmcsim {

using Bytes = std::vector<std::uint8_t>;

std::string Hex(const Bytes& bytes);                // upper case
std::optional<Bytes> Unhex(std::string_view text);  // even length, either case
Bytes Ascii(std::string_view text);

Bytes Sha384Bytes(const Bytes& data);
Bytes HmacSha384Bytes(const Bytes& key, const Bytes& data);
// CRC-16/MODBUS as four upper-case hex digits: the check value of identities and records.
std::string Crc16Modbus(std::string_view text);

// A fresh P-384 private scalar, 96 upper-case hex digits.
std::string NewScalar();
// "04" + X + Y (upper case) of scalar * G; empty when the scalar is not usable.
std::string PublicPoint(std::string_view scalarHex);
// X of scalar * peer (48 bytes); empty when the peer point ("04" + X + Y) is not on the curve.
Bytes SharedSecret(std::string_view scalarHex, std::string_view peerPointHex);
// ECDSA-SHA-384 over the text with the scalar: r then s in upper-case hex.
std::string SignText(std::string_view scalarHex, std::string_view text);

// AES-192-CCM with a 12-byte nonce and a 16-byte tag: ciphertext followed by the tag.
Bytes CcmWrap(const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& plain);
Bytes RandomNonce();  // 12 bytes

}  // namespace zub6::kmcsim
