// The module's two identity key pairs.
#pragma once

namespace zub6 {

enum class IdentityKey {
    Manufacturer,  // ECDSA: signs public-key records; section HSM_ECDSA
    Module,        // ECDH: the key agreement with a KMC; section HSM_ECDH
};

}  // namespace zub6
