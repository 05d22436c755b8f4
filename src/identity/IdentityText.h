// Identity strings and public-key records: their text, fingerprint, check value and signature.
//
// Identity string: record type : manufacturer : "A" or module id : generation time : fingerprint : check
// value. The fingerprint is the first 16 digits of Sha384Hex over the first four components, each
// followed by ":", then the public key text and a final ":". The check value covers everything before it.
//
// Public-key record: type | identity | public key | expiry | signer identity | signature | check value.
// The signature is ECDSA over SHA-384 of the first four fields, each followed by "|"; the check value
// covers fields 1 to 6 with the "|" after field 6.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "identity/Ecdsa.h"

namespace zub6 {

inline constexpr std::string_view kManufacturerRecordType = "PK.ECDSA.1";
inline constexpr std::string_view kModuleRecordType = "PK.ECDH.1";

[[nodiscard]] std::string IdentityFingerprint(std::string_view recordType, std::string_view manufacturer,
                                              std::string_view name, std::string_view generationTime,
                                              std::string_view publicKey);

[[nodiscard]] std::string IdentityString(std::string_view recordType, std::string_view manufacturer,
                                         std::string_view name, std::string_view generationTime,
                                         std::string_view publicKey);

// Fields 1 to 4, each followed by "|": the text the signature covers.
[[nodiscard]] std::string RecordSignedPart(std::string_view recordType, std::string_view identity,
                                           std::string_view publicKey, std::string_view expiry);

// The signed part, the signer identity, the signature text and the check value.
[[nodiscard]] std::string CompleteRecord(std::string_view signedPart, std::string_view signerIdentity,
                                         std::string_view signatureText);

// r then s, each upper-case hex without leading zero bytes.
[[nodiscard]] std::string SignatureText(const EcdsaSignature& signature);

// The signing rule of both key-pair generations. Deterministic: the nonce text, parsed as hex, is k;
// r is the X coordinate of k*G as it stands. Otherwise a fresh random nonce (drawn again until r and s
// are both full length, so the signature text is always 192 digits and splits in the middle).
// The signature is then verified with scalar*G; the result is its text, or nothing when anything fails.
[[nodiscard]] std::optional<std::string> SignRecordText(std::string_view text, std::span<const std::uint8_t> scalar,
                                                        bool deterministic, std::string_view nonceText);

}  // namespace zub6
