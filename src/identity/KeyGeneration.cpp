// Both key-pair generations through one path: read the inputs, compute the pair, identity string and
// record, then store everything in one write and only then show it.
#include "identity/KeyGeneration.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ComponentNames.h"
#include "core/DateTime.h"
#include "identity/BigNumber.h"
#include "identity/Digest.h"
#include "identity/IdentityText.h"
#include "identity/P384.h"
#include "store/CurrentIdentityFile.h"
#include "store/IniFile.h"

namespace zub6 {
namespace {

constexpr std::string_view kEcdsa = "HSM_ECDSA";
constexpr std::string_view kEcdh = "HSM_ECDH";

// Key and box names of one pair: the section name followed by a suffix ("HSM_ECDSA" + "_d").
std::string Name(IdentityKey key, std::string_view suffix) {
    return std::string(key == IdentityKey::Manufacturer ? kEcdsa : kEcdh) + std::string(suffix);
}

// What a generation comes to before anything is stored: the values for the identity file, in order, the
// box texts shown once they are stored, and the result.
struct Outcome {
    std::vector<IniEntry> values;
    std::vector<std::pair<std::string, std::string>> boxes;
    GenerationResult result = GenerationResult::Generated;

    void Store(IdentityKey key, std::string_view suffix, std::string value) {
        values.push_back({Name(key, ""), Name(key, suffix), std::move(value)});
    }
    void Show(std::string box, std::string text) { boxes.emplace_back(std::move(box), std::move(text)); }
    Outcome& Fail(GenerationResult failure) {
        result = failure;
        return *this;
    }
};

// The box text of a record: the manufacturer's between its marker lines, the module's with the SHA-1 of
// the record and a line feed.
std::string RecordBoxText(IdentityKey key, const std::string& record) {
    if (key == IdentityKey::Manufacturer) return "--STS:PK.ECDSA.1 BEGINS--\n" + record + "\n--STS:PK.ECDSA.1 ENDS--";
    return record + "\n#" + ToHex(Sha1(record + "\n"));
}

Outcome Generate(ModuleContext& ctx, IdentityKey key, const std::string& file) {
    const bool deterministic = ctx.panel.options.deterministic;
    const bool manufacturer = key == IdentityKey::Manufacturer;
    const IniSnapshot stored(file);
    const auto read = [&](std::string_view suffix) { return stored.Read(Name(key, ""), Name(key, suffix)); };
    Outcome out;

    // Ephemeral mode: a new generation time, stored and shown whatever happens next.
    std::string generated = read("_GNT");
    if (!deterministic) {
        generated = IsoTimeText(ctx.clock.Now());
        out.Store(key, "_GNT", generated);
        out.Show(Name(key, "_INI_GNT"), generated);
    }

    // A fresh key pair is made in both modes (its failure is a key-generation error) and the key boxes are
    // cleared; the scalar used is the stored one in deterministic mode.
    const auto fresh = GenerateP384PrivateScalar();
    if (!fresh) return out.Fail(GenerationResult::KeyError);
    out.Show(Name(key, "_d"), "");
    out.Show(Name(key, "_Q"), "");
    const auto d = deterministic ? P384PrivateScalarFromHex(read("_d")) : fresh;
    if (!d) return out.Fail(GenerationResult::KeyError);
    const std::string scalarText = BigNumberHex(*d);
    out.Show(Name(key, "_d"), scalarText);
    const auto q = P384MultiplyBase(*d);
    if (!q) return out.Fail(GenerationResult::KeyError);
    const std::string publicKey = P384PointText(*q);
    out.Show(Name(key, "_Q"), publicKey);

    const std::string owner = stored.Read(kEcdsa, "HSM_ECDSA_MANUFACTURER");
    const std::string identity = IdentityString(
        read("_RECTYPE"), owner, manufacturer ? "A" : stored.Read(kEcdh, "HSM_ECDH_MID"), generated, publicKey);
    const std::string signedPart = RecordSignedPart(manufacturer ? kManufacturerRecordType : kModuleRecordType,
                                                    identity, publicKey, read("_PUBKEY_EXPIRY"));
    // The manufacturer record is self-signed; the module record is signed with the manufacturer key the
    // operator sees in its box (an empty or non-hex box cannot sign).
    const auto signingKey = manufacturer ? d : P384PrivateScalarFromHex(ctx.panel.Text(component::HSM_ECDSA_d));
    const std::string signer = manufacturer ? identity : stored.Read(kEcdsa, "HSM_ECDSA_PKID");
    const auto signature =
        signingKey ? SignRecordText(signedPart, *signingKey, deterministic, read("_NONCE")) : std::nullopt;

    if (manufacturer) {
        // The key pair and its identity are stored even when the record cannot be signed.
        out.Store(key, "_Q", publicKey);
        out.Store(key, "_d", scalarText);
        out.Store(key, "_PKID", identity);
        if (!signature) return out.Fail(GenerationResult::SignatureError);
        const std::string record = CompleteRecord(signedPart, signer, *signature);
        out.Store(key, "_PUBKEY_MAN", record);
        out.Show(Name(key, "_PUBKEY"), RecordBoxText(key, record));
        return out;
    }
    if (!signature) return out.Fail(GenerationResult::SignatureError);
    const std::string record = CompleteRecord(signedPart, signer, *signature);
    out.Show(Name(key, "_PUBKEY"), RecordBoxText(key, record));
    out.Store(key, "_ID_SM", identity);
    out.Store(key, "_Q_x", publicKey.substr(2, 96));
    out.Store(key, "_Q_y", publicKey.substr(98, 96));
    out.Store(key, "_Q", publicKey);
    out.Store(key, "_d", scalarText);
    out.Store(key, "_PUBKEY_SM", record);
    return out;
}

}  // namespace

GenerationResult GenerateKeyPair(ModuleContext& ctx, IdentityKey key) {
    const std::string file = CurrentIdentityFile(ctx);
    const Outcome out = Generate(ctx, key, file);
    if (!out.values.empty()) {
        if (auto stored = WriteIniValues(file, out.values); !stored) {
            ctx.dialogs.ShowMessage(NotStoredMessage(stored));
            return GenerationResult::NotStored;
        }
    }
    for (const auto& [box, text] : out.boxes) ctx.panel.SetText(box, text);
    if (out.result == GenerationResult::KeyError) ctx.dialogs.ShowMessage(kKeyGenerationError);
    if (out.result == GenerationResult::SignatureError) ctx.dialogs.ShowMessage(kSignatureError);
    return out.result;
}

}  // namespace zub6
