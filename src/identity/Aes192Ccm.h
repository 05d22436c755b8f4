// AES-192 in CCM mode, decrypt and verify: how the KMC wraps a vending key for the module.
#pragma once

#include <optional>

#include "core/Hex.h"

namespace zub6 {

// The parameters of one decryption (`AES192CCM`).
struct Aes192Ccm {
    Bytes key;             // 24 bytes
    Bytes nonce;           // 12 bytes
    Bytes tag;             // 16 bytes
    Bytes associatedData;  // authenticated, not encrypted
    Bytes ciphertext;      // not empty
};

// The plaintext when the tag verifies; empty otherwise, and for any parameter of the wrong size.
[[nodiscard]] std::optional<Bytes> Aes192CcmDecrypt(const Aes192Ccm& p);

}  // namespace zub6
