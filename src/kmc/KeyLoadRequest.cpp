// The key load request in its steps: read the KMC's record, check both parties' keys, agree the keys,
// compute the MAC tags and form the record. Each step notes the key load values it reaches; they are
// stored together at the end, also when a check stops the request.
#include "kmc/KeyLoadRequest.h"

#include "core/ComponentNames.h"
#include "core/Refusal.h"
#include "identity/Digest.h"
#include "identity/IdentityText.h"
#include "identity/RecordCheckValue.h"
#include "kmc/FieldSplitter.h"
#include "kmc/ItemList.h"
#include "kmc/KekSlot.h"
#include "kmc/KeyAgreement.h"
#include "kmc/KeyDerivation.h"
#include "store/CurrentIdentityFile.h"
#include "store/IniFile.h"

namespace zub6 {
namespace {

constexpr std::string_view kKeys = "VKLOADREQ_KEYS";
constexpr std::size_t kFingerprintDigits = 16;
constexpr std::size_t kMaxItem = 255;
// A refused request is answered with this and the refusal text.
constexpr std::string_view kRefusedReply = "SM!KCEEP";
constexpr std::string_view kValuesNotStored = "Key load request failed - key load values not stored";

// The module's own values, read from the current identity file at the start of every request.
struct ModuleValues {
    std::string recordType, manufacturer, mid, gnt, q, id, hwid, fwid, storedD, storedDe;
};

ModuleValues ReadModuleValues(const std::string& file) {
    const IniSnapshot stored(file);
    auto ecdh = [&](std::string_view key) { return stored.Read("HSM_ECDH", key); };
    return ModuleValues{ecdh("HSM_ECDH_RECTYPE"), stored.Read("HSM_ECDSA", "HSM_ECDSA_MANUFACTURER"),
                        ecdh("HSM_ECDH_MID"),     ecdh("HSM_ECDH_GNT"),
                        ecdh("HSM_ECDH_Q"),       ecdh("HSM_ECDH_ID_SM"),
                        ecdh("HSM_ECDH_HWID"),    ecdh("HSM_ECDH_FWID"),
                        ecdh("HSM_ECDH_d"),       stored.Read("VKLOADRESP_KEYS", "VKLOADREQ_dE")};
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
    std::string text = panel.Text(component::HSM_ECDH_d);
    for (std::size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.erase(pos, 2);
    return text;
}

// One request in the making. A step whose check fails refuses the request with the check's text.
class RequestSteps {
public:
    RequestSteps(ModuleContext& ctx, SettingsChange& change)
        : ctx_(ctx),
          change_(change),
          file_(CurrentIdentityFile(ctx)),
          sm_(ReadModuleValues(file_)),
          deterministic_(ctx.panel.options.deterministic) {}

    // The KMC's public-key record: identity, key and expiry, and the KMC identity's own fingerprint.
    void ReadKmcRecord(std::string_view kmcRecord) {
        const ParseRecord kmc = SplitFields(true, '|', 7, kmcRecord);
        if (kmc.count == 0) Refuse(keyload::kParseError);
        idKmc_ = kmc[0];
        qKmc_ = kmc[1];
        Store("KMC_ECDH", "KMC_ECDH_IDKMC", idKmc_);

        const auto expiry = ParseIsoTime(kmc[2]);
        if (!expiry) Refuse(keyload::kParseError);
        if (*expiry < ctx_.clock.Now()) Refuse(keyload::kExpired);

        // An identity longer than one length byte can carry cannot go into the key derivation.
        const ParseRecord idParts = SplitFields(false, ':', 5, idKmc_);
        if (idParts.count == 0 || idKmc_.size() > kMaxItem) Refuse(keyload::kParseError);
        const std::string& fpKmc = idParts[4];
        Store(kKeys, "VKLOADREQ_FingerprintKMC", fpKmc);
        if (FingerprintOf(std::string(FirstFourComponents(idKmc_)) + qKmc_ + ":") != fpKmc)
            Refuse(keyload::kKmcFingerprint);
    }

    // The module's identity and both public keys pass their checks, and the stored scalar fits its key.
    void CheckKeys() {
        if (IdentityFingerprint(sm_.recordType, sm_.manufacturer, sm_.mid, sm_.gnt, sm_.q) != FifthComponent(sm_.id))
            Refuse(keyload::kSmFingerprint);
        if (!ValidPublicKey(sm_.q)) Refuse(keyload::kSmDomain);
        const auto kmcKey = ValidPublicKey(qKmc_);
        if (!kmcKey) Refuse(keyload::kKmcKeyInvalid);
        kmcKey_ = *kmcKey;
        if (!KeyPairMatches(sm_.q, sm_.storedD)) Refuse(keyload::kSmKeyInvalid);
    }

    // The time value, the ephemeral key pair and the session keys from both shared secrets.
    void AgreeKeys() {
        tvp_ = deterministic_ ? std::string(keyload::kDeterministicTvp) : IsoTimeText(ctx_.clock.Now());
        Store(kKeys, "VKLOADREQ_TVP_KMC", tvp_);

        // A fresh pair is made in both modes; deterministic requests use the stored scalar instead.
        const auto fresh = GenerateP384PrivateScalar();
        if (!fresh) Refuse(keyload::kEphemeralFault);
        const auto dE = deterministic_ ? P384PrivateScalarFromHex(sm_.storedDe) : fresh;
        const auto qE = dE ? P384MultiplyBase(*dE) : std::nullopt;
        if (!qE) Refuse(keyload::kEphemeralFault);
        qE_ = *qE;
        Store(kKeys, "VKLOADREQ_QE", P384PointText(qE_));

        const auto dS = P384PrivateScalarFromHex(WindowScalar(ctx_.panel));
        const auto z = dS ? SharedSecretZ(*dE, *dS, kmcKey_) : std::nullopt;
        if (!z) Refuse(keyload::kKdfFault);
        const auto fixedInfo = ItemList({"STS.KAA.1", sm_.id, idKmc_, tvp_});
        if (!fixedInfo) Refuse(keyload::kParseError);
        keys_ = DeriveSessionKeys(*z, *fixedInfo);
        Store(kKeys, "VKLOADREQ_MacKey", ToHex(keys_.macKey));
        Store(kKeys, "VKLOADREQ_KEK", ToHex(keys_.kek));
    }

    // The module's tag for the record and the tag the KMC's response must carry.
    void ComputeTags() {
        const Bytes qeBytes = P384PointOctets(qE_);
        const auto macDataSm = ItemList({"U_2", sm_.id, idKmc_, qeBytes, tvp_, sm_.hwid, sm_.fwid});
        const auto macDataKmc = ItemList({"V2", idKmc_, sm_.id, tvp_, qeBytes});
        if (!macDataSm || !macDataKmc) Refuse(keyload::kParseError);
        tagSm_ = ToHex(MacTag(keys_.macKey, *macDataSm));
        Store(kKeys, "VKLOADREQ_MacTagSMHex", tagSm_);
        Store(kKeys, "VKLOADREQ_expMacTagKMCHex", ToHex(MacTag(keys_.macKey, *macDataKmc)));
    }

    std::string Record() const {
        std::string record = "VKLOAD.REQ.1|" + sm_.id + "|" + idKmc_ + "|" + tvp_ + "|" + sm_.hwid + "|" + sm_.fwid +
                             "|" + P384PointText(qE_) + "|" + tagSm_ + "|";
        return record + RecordCheckValue(record);
    }

private:
    // The key load values reached so far land first, in one write; the refusal stands only once they have.
    [[noreturn]] void Refuse(std::string_view text) {
        if (!change_.Commit()) throw Refusal::NotStored(std::string(kValuesNotStored));
        throw Refusal::WithReply(std::string(kRefusedReply) + std::string(text));
    }

    void Store(std::string_view section, std::string_view key, std::string_view value) {
        change_.Set(file_, section, key, value);
    }

    ModuleContext& ctx_;
    SettingsChange& change_;
    const std::string file_;
    const ModuleValues sm_;
    const bool deterministic_;
    std::string idKmc_, qKmc_, tvp_, tagSm_;
    P384Point kmcKey_, qE_;
    SessionKeys keys_;
};

}  // namespace

std::string BuildKeyLoadRequest(ModuleContext& ctx, std::string_view kmcRecord) {
    SettingsChange change;
    RequestSteps steps(ctx, change);
    steps.ReadKmcRecord(kmcRecord);
    steps.CheckKeys();
    steps.AgreeKeys();
    steps.ComputeTags();

    std::string record = steps.Record();
    // The slot keeps its owner; an empty slot takes the name of this KMC (the third component of ID_KMC,
    // found by splitting the whole record on ":" after its type).
    if (ReadKekSlot(ctx).id.empty()) SetKekSlotId(change, ctx.paths, SplitFields(true, ':', 10, record)[7]);
    SetKekSlotState(change, ctx.paths, kek::kPending);
    if (!change.Commit()) throw Refusal::NotStored(std::string(kValuesNotStored));
    ShowKekSlot(ctx);
    return record;
}

}  // namespace zub6
