/*
 * Checks a KMC's key load response against the values the preceding request stored in the current
 * identity file, refusing with an "SM!KR" reply at the first failed check. The checks run in a
 * fixed order: header, stored KMC identity and its fingerprint, time value and session age,
 * destination, then the MAC tag. The response is first shown in its pane, whether or not it
 * passes.
 */
#include "kmc/KeyLoadResponse.h"

#include <cstdlib>

#include "core/ComponentNames.h"
#include "core/Hex.h"
#include "core/Refusal.h"
#include "kmc/FieldSplitter.h"
#include "store/CurrentIdentityFile.h"
#include "store/IniFile.h"

namespace zub6 {
namespace {

constexpr std::string_view kHeader = "VKLOAD.RESP.1";
constexpr std::int64_t kMaxSessionDays = 60;
constexpr std::size_t kTagDigits = 48;

// "SM!KR" and the check's text without its leading "EE", closed with "~".
[[noreturn]] void RefuseResponse(std::string_view text) {
    // Example: a check text "EEabc" is answered "SM!KRabc~".
    throw Refusal::WithReply("SM!KR" + std::string(text.substr(2)) + "~");
}

}  // namespace

void CheckKeyLoadResponse(ModuleContext& ctx, std::string_view response) {
    ctx.panel.SetPaneText(component::VKLoadRESPLoad, response);

    if (response.substr(0, kHeader.size()) != kHeader) RefuseResponse(keyload::kBadHeader);

    const std::string& file = CurrentIdentityFile(ctx);
    const std::string idSm = ReadIniValue(file, "HSM_ECDH", "HSM_ECDH_ID_SM");
    const std::string tvpRequest = ReadIniValue(file, "VKLOADREQ_KEYS", "VKLOADREQ_TVP_KMC");
    const std::string fpRequest = ReadIniValue(file, "VKLOADREQ_KEYS", "VKLOADREQ_FingerprintKMC");
    const std::string tagExpected = ReadIniValue(file, "VKLOADREQ_KEYS", "VKLOADREQ_expMacTagKMCHex");
    const std::string idKmc = ReadIniValue(file, "KMC_ECDH", "KMC_ECDH_IDKMC");

    if (idKmc.empty()) RefuseResponse(keyload::kNoKmcId);
    // Field 4 of the stored identity, split on ":", must equal the fingerprint the request stored;
    // a field the split did not reach reads as empty.
    if (SplitFields(false, ':', 10, idKmc)[4] != fpRequest) RefuseResponse(keyload::kFingerprintError);

    // Slots the split did not reach read as empty, so a short response fails at the TVP,
    // destination or tag comparison.
    const ParseRecord fields = SplitFields(true, '|', 5, response);
    const std::string& destination = fields[1];
    const std::string& tvp = fields[2];
    const std::string& tag = fields[3];

    const bool allowInvalidTime = ctx.panel.options.allowInvalidTimeStamp;
    if (tvp != tvpRequest && !allowInvalidTime) RefuseResponse(keyload::kWrongTvp);
    if (!allowInvalidTime) {
        const auto reference = ctx.panel.options.deterministic ? ParseIsoTime(keyload::kDeterministicCheckTime)
                                                               : std::optional<DateTime>(ctx.clock.Now());
        // A TVP that is no time stamp cannot belong to a live session.
        const auto issued = ParseIsoTime(tvp);
        if (!issued) RefuseResponse(keyload::kSessionTimeout);
        // Whole days, truncated, in either direction: 60 days 23 hours gives 60 and passes, while
        // 61 days is refused.
        const std::int64_t days = std::llabs(SerialSeconds(*reference) - SerialSeconds(*issued)) / 86400;
        if (days > kMaxSessionDays) RefuseResponse(keyload::kSessionTimeout);
    }
    if (destination != idSm) RefuseResponse(keyload::kWrongDestination);
    // A request that never got as far as its tags leaves none to compare with: nothing matches then.
    if (tag != tagExpected || tagExpected.size() != kTagDigits || !IsUpperHexText(tagExpected))
        RefuseResponse(keyload::kMacTagError);
}

}  // namespace zub6
