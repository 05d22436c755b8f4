// A second path to the answers, written straight against OpenSSL for the tests: it shares no code with
// the module's wrappers, so a fault there cannot be mirrored here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Hex.h"

namespace zub6::test {

// ECDSA-SHA-384 verification of (r, s), DER-encoded, over the message text (hashed by the library's
// digest-verify), with the public key given as "04" + X + Y hex text.
bool ReferenceVerify(std::string_view publicKeyText, std::string_view message, std::string_view rHex,
                     std::string_view sHex);

// The uncompressed public point of a private scalar, from a key the library builds and completes itself.
std::string ReferencePublicKeyText(std::string_view privateHex);

// A key pair from the library's generator: private scalar hex and "04" + X + Y hex.
struct ReferenceKeyPair {
    std::string privateHex;
    std::string publicText;
};
ReferenceKeyPair ReferenceGenerateKeyPair();

// SHA-384 and SHA-1 of the text as upper-case hex, and CRC-16/MODBUS from the byte-wise table form.
std::string ReferenceSha384Hex(std::string_view text);
std::string ReferenceSha1Hex(std::string_view text);
std::string ReferenceCrc16Modbus(std::string_view text);

}  // namespace zub6::test
