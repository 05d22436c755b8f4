#include "kmc/KeyLoadRequest.h"

#include "identity/Digest.h"
#include "identity/IdentityText.h"
#include "identity/RecordCheckValue.h"
#include "kmc/FieldSplitter.h"
#include "kmc/ItemList.h"
#include "kmc/KekSlot.h"
#include "kmc/KeyAgreement.h"
#include "kmc/KeyDerivation.h"
#include "store/IniFile.h"
#include "store/Settings.h"

namespace zub6 {
namespace {

constexpr std::string_view kKeys = "VKLOADREQ_KEYS";
constexpr std::size_t kFingerprintDigits = 16;
constexpr std::size_t kMaxItem = 255;

// The module's own values, read from the current identity file at the start of every request.
struct ModuleValues {
    std::string recordType, manufacturer, mid, gnt, q, id, hwid, fwid, storedD;
};

ModuleValues ReadModuleValues(const std::string& file) {
    auto ecdh = [&](std::string_view key) { return ReadIniValue(file, "HSM_ECDH", key); };
    return ModuleValues{ecdh("HSM_ECDH_RECTYPE"), ReadIniValue(file, "HSM_ECDSA", "HSM_ECDSA_MANUFACTURER"),
                        ecdh("HSM_ECDH_MID"),     ecdh("HSM_ECDH_GNT"),
                        ecdh("HSM_ECDH_Q"),       ecdh("HSM_ECDH_ID_SM"),
                        ecdh("HSM_ECDH_HWID"),    ecdh("HSM_ECDH_FWID"),
                        ecdh("HSM_ECDH_d")};
}

std::string FingerprintOf(std::string_view text) { return Sha384Hex(text).substr(0, kFingerprintDigits); }

// The text up to and including the fourth ":" (all of it when there are fewer).
std::string_view FirstFourComponents(std::string_view identity) {
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        pos = identity.find(':', pos);
        if (pos == std::string_view::npos) return identity;
        ++pos;
    }
    return identity.substr(0, pos);
}

// The fifth ":"-separated component: after the fourth ":" up to the next one (empty when there is none).
std::string_view FifthComponent(std::string_view identity) {
    const std::string_view head = FirstFourComponents(identity);
    if (head.empty() || head.back() != ':') return {};
    const std::string_view rest = identity.substr(head.size());
    return rest.substr(0, rest.find(':'));
}

// The private key box as the operator sees it, with the line breaks of a wrapped display removed.
std::string WindowScalar(const Panel& panel) {
    std::string text = panel.Text("HSM_ECDH_d");
    for (std::size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.erase(pos, 2);
    return text;
}

}  // namespace

std::string BuildKeyLoadRequest(ModuleContext& ctx, std::string_view kmcRecord) {
    const std::string& file = CurrentIdentityFile(ctx);
    const bool deterministic = ctx.panel.options.deterministic;
    const DateTime now = ctx.clock.Now();
    auto write = [&](std::string_view section, std::string_view key, std::string_view value) {
        WriteIniValue(file, section, key, value);
    };

    const ModuleValues sm = ReadModuleValues(file);

    const ParseRecord kmc = SplitFields(true, '|', 7, kmcRecord);
    if (kmc.count == 0) return std::string(keyload::kParseError);
    const std::string& idKmc = kmc[0];
    const std::string& qKmc = kmc[1];
    write("KMC_ECDH", "KMC_ECDH_IDKMC", idKmc);

    const auto expiry = ParseIsoTime(kmc[2]);
    if (!expiry) return std::string(keyload::kParseError);
    if (*expiry < now) return std::string(keyload::kExpired);

    // An identity longer than one length byte can carry cannot go into the key derivation.
    const ParseRecord idParts = SplitFields(false, ':', 5, idKmc);
    if (idParts.count == 0 || idKmc.size() > kMaxItem) return std::string(keyload::kParseError);
    const std::string& fpKmc = idParts[4];
    write(kKeys, "VKLOADREQ_FingerprintKMC", fpKmc);

    if (FingerprintOf(std::string(FirstFourComponents(idKmc)) + qKmc + ":") != fpKmc)
        return std::string(keyload::kKmcFingerprint);
    if (IdentityFingerprint(sm.recordType, sm.manufacturer, sm.mid, sm.gnt, sm.q) != FifthComponent(sm.id))
        return std::string(keyload::kSmFingerprint);

    if (!ValidatePublicKey(sm.q)) return std::string(keyload::kSmDomain);
    if (!ValidatePublicKey(qKmc)) return std::string(keyload::kKmcKeyInvalid);
    if (!KeyPairMatches(sm.q, sm.storedD)) return std::string(keyload::kSmKeyInvalid);

    const std::string tvp = deterministic ? std::string(keyload::kDeterministicTvp) : IsoTimeText(now);
    write(kKeys, "VKLOADREQ_TVP_KMC", tvp);

    const std::string dSm = WindowScalar(ctx.panel);

    // A fresh pair is made in both modes; deterministic requests use the stored scalar instead.
    const auto fresh = GenerateP384Scalar();
    if (!fresh) return std::string(keyload::kEphemeralFault);
    const std::string dE = deterministic ? ReadIniValue(file, "VKLOADRESP_KEYS", "VKLOADREQ_dE") : *fresh;
    const auto qE = PublicKeyOf(dE);
    if (!qE) return std::string(keyload::kEphemeralFault);
    write(kKeys, "VKLOADREQ_QE", *qE);

    const auto ze = FromHex(EcdhSharedSecret(dE, qKmc));
    const auto zs = FromHex(EcdhSharedSecret(dSm, qKmc));
    if (!ze || !zs || ze->empty() || zs->empty()) return std::string(keyload::kKdfFault);
    Bytes z = *ze;
    z.insert(z.end(), zs->begin(), zs->end());

    const auto fixedInfo = ItemList({"STS.KAA.1", sm.id, idKmc, tvp});
    if (!fixedInfo) return std::string(keyload::kParseError);
    const SessionKeys keys = DeriveSessionKeys(z, *fixedInfo);
    write(kKeys, "VKLOADREQ_MacKey", ToHex(keys.macKey));
    write(kKeys, "VKLOADREQ_KEK", ToHex(keys.kek));

    // The MAC inputs take QE as stored, so the record and the tags always agree with the file.
    const std::string storedQe = ReadIniValue(file, kKeys, "VKLOADREQ_QE");
    const auto qeBytes = FromHex(storedQe);
    if (!qeBytes) return std::string(keyload::kKdfFault);
    const auto macDataSm = ItemList({"U_2", sm.id, idKmc, *qeBytes, tvp, sm.hwid, sm.fwid});
    const auto macDataKmc = ItemList({"V2", idKmc, sm.id, tvp, *qeBytes});
    if (!macDataSm || !macDataKmc) return std::string(keyload::kParseError);
    write(kKeys, "VKLOADREQ_MacTagSMHex", ToHex(MacTag(keys.macKey, *macDataSm)));
    write(kKeys, "VKLOADREQ_expMacTagKMCHex", ToHex(MacTag(keys.macKey, *macDataKmc)));

    std::string record = "VKLOAD.REQ.1|" + sm.id + "|" + idKmc + "|" + tvp + "|" + sm.hwid + "|" + sm.fwid + "|" +
                         storedQe + "|" + ReadIniValue(file, kKeys, "VKLOADREQ_MacTagSMHex") + "|";
    record += RecordCheckValue(record);

    // The slot keeps its owner; an empty slot takes the name of this KMC (the third component of ID_KMC,
    // found by splitting the whole record on ":" after its type).
    if (ReadKekSlot(ctx).id.empty()) SetKekSlotId(ctx, SplitFields(true, ':', 10, record)[7]);
    SetKekSlotState(ctx, kek::kPending);
    return record;
}

}  // namespace zub6
