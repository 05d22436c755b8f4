// The key derivation and MAC tags of the "STS.KAA.1" key agreement.
#pragma once

#include <optional>

#include "core/Hex.h"

namespace zub6 {

struct SessionKeys {
    Bytes macKey;  // first 24 bytes of the derived block
    Bytes kek;     // last 24 bytes: the key-encryption key
};

// K = SHA-384(Z || 00 00 00 01 || FixedInfo), split in two halves of 24 bytes.
SessionKeys DeriveSessionKeys(const Bytes& z, const Bytes& fixedInfo);

// The first 24 bytes of HMAC-SHA-384 under the MAC key.
Bytes MacTag(const Bytes& macKey, const Bytes& macData);

}  // namespace zub6
