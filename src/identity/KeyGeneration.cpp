// Both key-pair generations, step for step as the Keys page runs them.
#include "identity/KeyGeneration.h"

#include <optional>
#include <string>

#include "core/DateTime.h"
#include "identity/BigNumber.h"
#include "identity/Digest.h"
#include "identity/IdentityText.h"
#include "identity/P384.h"
#include "store/IniFile.h"
#include "store/Settings.h"

namespace zub6 {
namespace {

constexpr std::string_view kEcdsa = "HSM_ECDSA";
constexpr std::string_view kEcdh = "HSM_ECDH";

GenerationResult Fail(ModuleContext& ctx, GenerationResult result) {
    ctx.dialogs.ShowMessage(result == GenerationResult::KeyError ? kKeyGenerationError : kSignatureError);
    return result;
}

// Ephemeral mode only: a new generation time, shown and stored. Then the stored time, whatever the mode.
std::string GenerationTime(ModuleContext& ctx, const std::string& file, std::string_view section,
                           std::string_view box, std::string_view key) {
    if (!ctx.panel.options.deterministic) {
        std::string now = IsoTimeText(ctx.clock.Now());
        ctx.panel.SetText(box, now);
        WriteIniValue(file, section, key, now);
    }
    return ReadIniValue(file, section, key);
}

// A fresh key pair is made in both modes (its failure is a key-generation error) and the key boxes are
// cleared; the scalar used is the stored one in deterministic mode.
std::optional<Bytes> ChooseScalar(ModuleContext& ctx, std::string_view scalarBox, std::string_view publicBox,
                                  std::string_view storedText) {
    auto fresh = GenerateP384PrivateScalar();
    if (!fresh) return std::nullopt;
    ctx.panel.SetText(scalarBox, "");
    ctx.panel.SetText(publicBox, "");
    if (!ctx.panel.options.deterministic) return fresh;
    return P384PrivateScalarFromHex(storedText);
}

}  // namespace

GenerationResult GenerateManufacturerKeyPair(ModuleContext& ctx) {
    const std::string file = CurrentIdentityFile(ctx);
    const bool deterministic = ctx.panel.options.deterministic;
    const std::string manufacturer = ReadIniValue(file, kEcdsa, "HSM_ECDSA_MANUFACTURER");
    const std::string storedScalar = ReadIniValue(file, kEcdsa, "HSM_ECDSA_d");
    const std::string expiry = ReadIniValue(file, kEcdsa, "HSM_ECDSA_PUBKEY_EXPIRY");
    const std::string nonce = ReadIniValue(file, kEcdsa, "HSM_ECDSA_NONCE");
    const std::string recordType = ReadIniValue(file, kEcdsa, "HSM_ECDSA_RECTYPE");
    const std::string generated = GenerationTime(ctx, file, kEcdsa, "HSM_ECDSA_INI_GNT", "HSM_ECDSA_GNT");

    const auto d = ChooseScalar(ctx, "HSM_ECDSA_d", "HSM_ECDSA_Q", storedScalar);
    if (!d) return Fail(ctx, GenerationResult::KeyError);
    const std::string scalarText = BigNumberHex(*d);
    ctx.panel.SetText("HSM_ECDSA_d", scalarText);
    const auto q = P384MultiplyBase(*d);
    if (!q) return Fail(ctx, GenerationResult::KeyError);
    const std::string publicKey = P384PointText(*q);
    ctx.panel.SetText("HSM_ECDSA_Q", publicKey);
    const IniEntry keyPair[] = {{"HSM_ECDSA", "HSM_ECDSA_Q", publicKey}, {"HSM_ECDSA", "HSM_ECDSA_d", scalarText}};
    WriteIniValues(file, keyPair);

    const std::string identity = IdentityString(recordType, manufacturer, "A", generated, publicKey);
    WriteIniValue(file, kEcdsa, "HSM_ECDSA_PKID", identity);

    const std::string signedPart = RecordSignedPart(kManufacturerRecordType, identity, publicKey, expiry);
    const std::string signature = SignRecordText(signedPart, *d, deterministic, nonce);
    if (signature.empty()) return Fail(ctx, GenerationResult::SignatureError);
    const std::string record = CompleteRecord(signedPart, identity, signature);
    WriteIniValue(file, kEcdsa, "HSM_ECDSA_PUBKEY_MAN", record);

    ctx.panel.SetText("HSM_ECDSA_PUBKEY", "--STS:PK.ECDSA.1 BEGINS--\n" + record + "\n--STS:PK.ECDSA.1 ENDS--");
    return GenerationResult::Generated;
}

GenerationResult GenerateModuleKeyPair(ModuleContext& ctx) {
    const std::string file = CurrentIdentityFile(ctx);
    const bool deterministic = ctx.panel.options.deterministic;
    const std::string manufacturer = ReadIniValue(file, kEcdsa, "HSM_ECDSA_MANUFACTURER");
    const std::string storedScalar = ReadIniValue(file, kEcdh, "HSM_ECDH_d");
    const std::string expiry = ReadIniValue(file, kEcdh, "HSM_ECDH_PUBKEY_EXPIRY");
    const std::string nonce = ReadIniValue(file, kEcdh, "HSM_ECDH_NONCE");
    const std::string recordType = ReadIniValue(file, kEcdh, "HSM_ECDH_RECTYPE");
    const std::string moduleId = ReadIniValue(file, kEcdh, "HSM_ECDH_MID");
    const std::string generated = GenerationTime(ctx, file, kEcdh, "HSM_ECDH_INI_GNT", "HSM_ECDH_GNT");

    const auto d = ChooseScalar(ctx, "HSM_ECDH_d", "HSM_ECDH_Q", storedScalar);
    if (!d) return Fail(ctx, GenerationResult::KeyError);
    const std::string scalarText = BigNumberHex(*d);
    ctx.panel.SetText("HSM_ECDH_d", scalarText);
    const auto q = P384MultiplyBase(*d);
    if (!q) return Fail(ctx, GenerationResult::KeyError);
    const std::string publicKey = P384PointText(*q);
    ctx.panel.SetText("HSM_ECDH_Q", publicKey);

    const std::string identity = IdentityString(recordType, manufacturer, moduleId, generated, publicKey);
    const std::string signedPart = RecordSignedPart(kModuleRecordType, identity, publicKey, expiry);
    const std::string signer = ReadIniValue(file, kEcdsa, "HSM_ECDSA_PKID");

    // The manufacturer key as the operator sees it; an empty or non-hex box cannot sign.
    const auto signingKey = P384PrivateScalarFromHex(ctx.panel.Text("HSM_ECDSA_d"));
    const std::string signature = signingKey ? SignRecordText(signedPart, *signingKey, deterministic, nonce) : "";
    if (signature.empty()) return Fail(ctx, GenerationResult::SignatureError);
    const std::string record = CompleteRecord(signedPart, signer, signature);
    ctx.panel.SetText("HSM_ECDH_PUBKEY", record + "\n#" + ToHex(Sha1(record + "\n")));

    const IniEntry values[] = {
        {"HSM_ECDH", "HSM_ECDH_ID_SM", identity},
        {"HSM_ECDH", "HSM_ECDH_Q_x", publicKey.substr(2, 96)},
        {"HSM_ECDH", "HSM_ECDH_Q_y", publicKey.substr(98, 96)},
        {"HSM_ECDH", "HSM_ECDH_Q", publicKey},
        {"HSM_ECDH", "HSM_ECDH_d", scalarText},
        {"HSM_ECDH", "HSM_ECDH_PUBKEY_SM", record},
    };
    WriteIniValues(file, values);
    return GenerationResult::Generated;
}

}  // namespace zub6
