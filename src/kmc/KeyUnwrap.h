// Unwrapping a vending key sent by the KMC: AES-192 in CCM mode, decrypt and verify.
#pragma once

#include <optional>

#include "core/Hex.h"

namespace zub6 {

// The unwrap parameters (`AES192CCM`).
struct Aes192Ccm {
    Bytes key;             // the KEK, 24 bytes
    Bytes nonce;           // 12 bytes
    Bytes tag;             // 16 bytes
    Bytes associatedData;  // the attribute list as received
    Bytes ciphertext;      // 8 or 20 bytes
};

// The plaintext when the tag verifies; empty otherwise, and for any parameter of the wrong size.
std::optional<Bytes> UnwrapKey(const Aes192Ccm& p);

}  // namespace zub6
