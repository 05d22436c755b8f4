// The vending key load request: from the KMC's public-key record to the "VKLOAD.REQ.1" record,
// with the key agreement "STS.KAA.1" and the key load values it leaves in the current identity file.
#pragma once

#include <string>
#include <string_view>

#include "core/ModuleContext.h"

namespace zub6 {

namespace keyload {
inline constexpr std::string_view kParseError = "EESM.1A.1: Bad PUBKEY_KMC: failed to parse PUBKEY_KMC;";
inline constexpr std::string_view kExpired = "EESM.1A.2: Bad PUBKEY_KMC: certificate is expired;";
inline constexpr std::string_view kKmcFingerprint = "EESM.1B.4: Bad PUBKEY_KMC: bad fingerprint in ID_KMC";
inline constexpr std::string_view kSmFingerprint = "EESM.1B.7: Bad SM keys: bad fingerprint in ID_SM";
inline constexpr std::string_view kSmDomain = "EESM.1B.8: Bad SM keys: domain parameters corrupt";
inline constexpr std::string_view kKmcKeyInvalid = "EESM.1B.9: Bad PUBKEY_KMC: public key Q_KMC failed full validation";
inline constexpr std::string_view kSmKeyInvalid = "EESM.1B.10: Bad SM keys: public key Q_SM failed full validation";
inline constexpr std::string_view kEphemeralFault =
    "EESM.1B.13: Error creating VKLOADREQ: ephemeral key generation fault";
inline constexpr std::string_view kKdfFault = "EESM.1B.16: Error creating VKLOADREQ: KDF fault";

inline constexpr std::string_view kDeterministicTvp = "20180125T150000Z";
}  // namespace keyload

// Builds the request and returns its record. An accepted request stores all its key load values and the
// KEK slot (PENDING, taking the KMC's name if it had none) together, so no request goes out whose values
// were not stored. A failing check refuses the request with "SM!KCEEP" and its text (one of the above)
// once the key load values reached before it are stored, in one write. Values that cannot be stored
// refuse it as not stored.
[[nodiscard]] std::string BuildKeyLoadRequest(ModuleContext& ctx, std::string_view kmcRecord);

}  // namespace zub6
