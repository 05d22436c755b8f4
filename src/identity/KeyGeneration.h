// The two identity key-pair generations: the manufacturer (ECDSA) key pair with its self-signed record,
// and the module (ECDH) key pair with its record signed by the manufacturer key. Deterministic mode
// recomputes everything from the stored scalar, time, expiry and nonce; ephemeral mode makes a fresh key
// pair and generation time. Everything a generation stores goes to the identity file in one write, so a
// crash leaves the old identity or the new one. The generation takes values and returns what it made;
// showing it, and its failures, is the operator side's part (ui/KeyActions.h).
#pragma once

#include <optional>
#include <string>

#include "core/DateTime.h"
#include "core/WriteResult.h"
#include "identity/IdentityKey.h"

namespace zub6 {

enum class GenerationResult {
    Generated,
    KeyError,        // the key pair could not be made; ephemeral mode stores the new generation time
    SignatureError,  // the record could not be signed; see GenerateKeyPair for what is stored
    NotStored,       // the identity file could not be written: nothing changed
};

struct GenerationInput {
    IdentityKey key = IdentityKey::Manufacturer;
    std::string identityFile;  // read for the stored values, written with the new ones
    bool deterministic = true;
    DateTime now;  // the generation time in ephemeral mode
    // The manufacturer scalar (hex) that signs a module record: the one the operator sees, which an
    // empty or non-hex text cannot do. Unused for the manufacturer key pair, which signs itself.
    std::string manufacturerScalar;
};

// What a generation made, once stored; a value it did not reach is nothing, one it cleared is "".
struct GeneratedValues {
    std::optional<std::string> generationTime;  // ephemeral mode: the new time, whatever happens next
    std::optional<std::string> privateScalar;   // hex; "" when the key pair failed after the fresh key
    std::optional<std::string> publicKey;       // "04" + x + y in hex; "" as for the scalar
    std::optional<std::string> recordText;      // the record as the operator sees and exports it
};

struct Generation {
    GenerationResult result = GenerationResult::Generated;
    GeneratedValues values;                    // all nothing when NotStored
    WriteResult stored = WriteResult::Done();  // failed only when NotStored
};

// Generates the key pair and its record in the given mode.
// Manufacturer: stores HSM_ECDSA_Q, _d, _PKID and _PUBKEY_MAN (on a signature error all but the record).
// Module: signs with the given manufacturer scalar and stores HSM_ECDH_ID_SM, _Q_x, _Q_y, _Q, _d and
// _PUBKEY_SM (on a signature error none of them).
// Ephemeral mode also stores a new generation time (HSM_ECDSA_GNT, HSM_ECDH_GNT), even on an error.
// An identity file that cannot be read throws ReadFailure before anything is made or stored.
[[nodiscard]] Generation GenerateKeyPair(const GenerationInput& input);

}  // namespace zub6
