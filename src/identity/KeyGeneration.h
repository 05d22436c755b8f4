// The two identity key-pair generations of the Keys page: the manufacturer (ECDSA) key pair with its
// self-signed record, and the module (ECDH) key pair with its record signed by the manufacturer key.
// Deterministic mode recomputes everything from the stored scalar, time, expiry and nonce; ephemeral
// mode makes a fresh key pair and generation time. Everything a generation stores goes to the current
// identity file in one write, so a crash leaves the old identity or the new one; only once it is stored
// do the Panel boxes show it. Failures show their message box.
#pragma once

#include <string_view>

#include "core/ModuleContext.h"
#include "identity/IdentityKey.h"

namespace zub6 {

inline constexpr std::string_view kKeyGenerationError = "Error in key generation";
inline constexpr std::string_view kSignatureError = "Signature Error!";

enum class GenerationResult {
    Generated,
    KeyError,        // "Error in key generation" shown; ephemeral mode stores the new generation time
    SignatureError,  // "Signature Error!" shown; see GenerateKeyPair for what is stored
    NotStored,       // the identity file could not be written: message naming it, nothing changed or shown
};

// Generates the key pair and its record in the current mode.
// Manufacturer: stores HSM_ECDSA_Q, _d, _PKID and _PUBKEY_MAN (on a signature error all but the record).
// Module: signs with the manufacturer key shown in the HSM_ECDSA_d box and stores HSM_ECDH_ID_SM, _Q_x,
// _Q_y, _Q, _d and _PUBKEY_SM (on a signature error none of them).
// Ephemeral mode also stores a new generation time (HSM_ECDSA_GNT, HSM_ECDH_GNT), even on an error.
[[nodiscard]] GenerationResult GenerateKeyPair(ModuleContext& ctx, IdentityKey key);

[[nodiscard]] inline GenerationResult GenerateManufacturerKeyPair(ModuleContext& ctx) {
    return GenerateKeyPair(ctx, IdentityKey::Manufacturer);
}
[[nodiscard]] inline GenerationResult GenerateModuleKeyPair(ModuleContext& ctx) {
    return GenerateKeyPair(ctx, IdentityKey::Module);
}

}  // namespace zub6
