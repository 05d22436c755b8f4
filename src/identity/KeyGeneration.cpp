// Both key-pair generations through one path: read the inputs, compute the pair, identity string and
// record, then store everything in one write and only then hand back what was made.
#include "identity/KeyGeneration.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "identity/BigNumber.h"
#include "identity/Digest.h"
#include "identity/IdentityText.h"
#include "identity/P384.h"
#include "store/IniFile.h"

namespace zub6 {
namespace {

constexpr std::string_view kEcdsa = "HSM_ECDSA";
constexpr std::string_view kEcdh = "HSM_ECDH";

// Key names of one pair: the section name followed by a suffix ("HSM_ECDSA" + "_d").
std::string Name(IdentityKey key, std::string_view suffix) {
    return std::string(key == IdentityKey::Manufacturer ? kEcdsa : kEcdh) + std::string(suffix);
}

// What a generation comes to before anything is stored: the values for the identity file, in order, the
// values handed back once they are stored, and the result.
struct Outcome {
    std::vector<IniEntry> values;
    GeneratedValues made;
    GenerationResult result = GenerationResult::Generated;

    void Store(IdentityKey key, std::string_view suffix, std::string value) {
        values.push_back({Name(key, ""), Name(key, suffix), std::move(value)});
    }
    Outcome& Fail(GenerationResult failure) {
        result = failure;
        return *this;
    }
};

// The text of a record as the operator sees and exports it: the manufacturer's between its marker lines,
// the module's with the SHA-1 of the record and a line feed.
std::string RecordText(IdentityKey key, const std::string& record) {
    if (key == IdentityKey::Manufacturer) return "--STS:PK.ECDSA.1 BEGINS--\n" + record + "\n--STS:PK.ECDSA.1 ENDS--";
    return record + "\n#" + ToHex(Sha1(record + "\n"));
}

Outcome Generate(const GenerationInput& input) {
    const IdentityKey key = input.key;
    const bool deterministic = input.deterministic;
    const bool manufacturer = key == IdentityKey::Manufacturer;
    const IniSnapshot stored(input.identityFile);
    const auto read = [&](std::string_view suffix) { return stored.Read(Name(key, ""), Name(key, suffix)); };
    Outcome out;

    // Ephemeral mode: a new generation time, stored and handed back whatever happens next.
    std::string generated = read("_GNT");
    if (!deterministic) {
        generated = IsoTimeText(input.now);
        out.Store(key, "_GNT", generated);
        out.made.generationTime = generated;
    }

    // A fresh key pair is made in both modes (its failure is a key-generation error) and the key values
    // are cleared; the scalar used is the stored one in deterministic mode.
    const auto fresh = GenerateP384PrivateScalar();
    if (!fresh) return out.Fail(GenerationResult::KeyError);
    out.made.privateScalar = "";
    out.made.publicKey = "";
    const auto d = deterministic ? P384PrivateScalarFromHex(read("_d")) : fresh;
    if (!d) return out.Fail(GenerationResult::KeyError);
    const std::string scalarText = BigNumberHex(*d);
    out.made.privateScalar = scalarText;
    const auto q = P384MultiplyBase(*d);
    if (!q) return out.Fail(GenerationResult::KeyError);
    const std::string publicKey = P384PointText(*q);
    out.made.publicKey = publicKey;

    const std::string owner = stored.Read(kEcdsa, "HSM_ECDSA_MANUFACTURER");
    const std::string identity = IdentityString(
        read("_RECTYPE"), owner, manufacturer ? "A" : stored.Read(kEcdh, "HSM_ECDH_MID"), generated, publicKey);
    const std::string signedPart = RecordSignedPart(manufacturer ? kManufacturerRecordType : kModuleRecordType,
                                                    identity, publicKey, read("_PUBKEY_EXPIRY"));
    // The manufacturer record is self-signed; the module record is signed with the manufacturer scalar
    // given (an empty or non-hex text cannot sign).
    const auto signingKey = manufacturer ? d : P384PrivateScalarFromHex(input.manufacturerScalar);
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
        out.made.recordText = RecordText(key, record);
        return out;
    }
    if (!signature) return out.Fail(GenerationResult::SignatureError);
    const std::string record = CompleteRecord(signedPart, signer, *signature);
    out.made.recordText = RecordText(key, record);
    out.Store(key, "_ID_SM", identity);
    out.Store(key, "_Q_x", publicKey.substr(2, 96));
    out.Store(key, "_Q_y", publicKey.substr(98, 96));
    out.Store(key, "_Q", publicKey);
    out.Store(key, "_d", scalarText);
    out.Store(key, "_PUBKEY_SM", record);
    return out;
}

}  // namespace

Generation GenerateKeyPair(const GenerationInput& input) {
    Outcome out = Generate(input);
    if (!out.values.empty()) {
        if (auto stored = WriteIniValues(input.identityFile, out.values); !stored)
            return {GenerationResult::NotStored, {}, std::move(stored)};
    }
    return {out.result, std::move(out.made)};
}

}  // namespace zub6
