// The two identity key-pair generations of the Keys page: the manufacturer (ECDSA) key pair with its
// self-signed record, and the module (ECDH) key pair with its record signed by the manufacturer key.
// Deterministic mode recomputes everything from the stored scalar, time, expiry and nonce; ephemeral
// mode makes a fresh key pair and generation time. Results go to the current identity file and to the
// Panel boxes by their component names; failures show their message box.
#pragma once

#include <string_view>

#include "core/ModuleContext.h"

namespace zub6 {

inline constexpr std::string_view kKeyGenerationError = "Error in key generation";
inline constexpr std::string_view kSignatureError = "Signature Error!";

enum class GenerationResult {
    Generated,
    KeyError,        // "Error in key generation" shown
    SignatureError,  // "Signature Error!" shown
};

// GenerateECDSAKeyPairClick. Writes HSM_ECDSA_Q, HSM_ECDSA_d, HSM_ECDSA_PKID, then HSM_ECDSA_PUBKEY_MAN
// (the record only when it could be signed); ephemeral mode first writes a new HSM_ECDSA_GNT.
GenerationResult GenerateManufacturerKeyPair(ModuleContext& ctx);

// GenerateECDHKeyPairClick. Signs with the manufacturer key shown in the HSM_ECDSA_d box. Writes
// nothing of the key pair unless the record could be signed; ephemeral mode first writes HSM_ECDH_GNT.
GenerationResult GenerateModuleKeyPair(ModuleContext& ctx);

}  // namespace zub6
