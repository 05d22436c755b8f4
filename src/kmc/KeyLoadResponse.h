// The check of the KMC's key load response ("VKLOAD.RESP.1") against the values of the last request.
#pragma once

#include <string_view>

#include "core/ModuleContext.h"

namespace zub6 {

namespace keyload {
inline constexpr std::string_view kBadHeader = "EEPSM.3A: Bad Key Load File;Invalid Header";
inline constexpr std::string_view kNoKmcId = "EEPSM.3B.1: Error verifying VKLOADRESP: invalid or no KMCID present";
inline constexpr std::string_view kFingerprintError = "EEPSM.3B.1: Error verifying VKLOADRESP: Fingerprint error";
inline constexpr std::string_view kWrongTvp =
    "EEPSM.3B.8: Bad VKLOADRESP: wrong timestamp (TVP) in VKLOADRESP_KMC; possible expired or out-of-order "
    "response";
inline constexpr std::string_view kSessionTimeout =
    "EEPSM.3B.2: Error verifying VKLOADRESP: key agreement session timeout";
inline constexpr std::string_view kWrongDestination =
    "EEPSM.3B.6: Destination error: VKLOADRESP_KMC is for a different SM";
inline constexpr std::string_view kMacTagError = "EEPSM.3B.1: Error verifying VKLOADRESP: MacTag error";

inline constexpr std::string_view kDeterministicCheckTime = "20180218T112233Z";
}  // namespace keyload

// Returns when the response is accepted; otherwise refuses it with "SM!KR", the failing check's text from
// its third character on (one of the above, without its "EE"), and "~". Shows the response in the
// VKLoadRESPLoad pane; changes nothing else (the slot transition belongs to the command).
void CheckKeyLoadResponse(ModuleContext& ctx, std::string_view response);

}  // namespace zub6
