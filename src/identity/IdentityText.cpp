// Text rules of identity strings and records, and the signing rule they share.
#include "identity/IdentityText.h"

#include "identity/BigNumber.h"
#include "identity/Digest.h"
#include "identity/P384.h"
#include "identity/RecordCheckValue.h"

namespace zub6 {
namespace {

// Joins the four fields, each followed by ':', giving "type:manufacturer:name:time:". The
// fingerprint and the identity string share it, so both start alike.
std::string IdentityHead(std::string_view recordType, std::string_view manufacturer, std::string_view name,
                         std::string_view generationTime) {
    std::string head;
    for (const auto part : {recordType, manufacturer, name, generationTime}) {
        head.append(part);
        head.push_back(':');
    }
    return head;
}

// True when neither half's first byte is zero. Each 48-byte half then keeps all 96 hex digits
// through BigNumberHex.
bool FullLength(const EcdsaSignature& s) { return s.r.front() != 0 && s.s.front() != 0; }

}  // namespace

// Hashes the head plus the public key and a closing ':'. It keeps the first 16 hex digits of the
// SHA-384 text.
std::string IdentityFingerprint(std::string_view recordType, std::string_view manufacturer, std::string_view name,
                                std::string_view generationTime, std::string_view publicKey) {
    std::string text = IdentityHead(recordType, manufacturer, name, generationTime);
    text.append(publicKey);
    text.push_back(':');
    return Sha384Hex(text).substr(0, 16);
}

// The identity string is the head, the fingerprint and ':', followed by a check value computed
// over all of that.
std::string IdentityString(std::string_view recordType, std::string_view manufacturer, std::string_view name,
                           std::string_view generationTime, std::string_view publicKey) {
    std::string text = IdentityHead(recordType, manufacturer, name, generationTime);
    text += IdentityFingerprint(recordType, manufacturer, name, generationTime, publicKey);
    text.push_back(':');
    return text + RecordCheckValue(text);
}

// Each of the four fields is followed by '|'. The part therefore ends in '|', and CompleteRecord
// can append the signer's fields directly.
std::string RecordSignedPart(std::string_view recordType, std::string_view identity, std::string_view publicKey,
                             std::string_view expiry) {
    std::string text;
    for (const auto field : {recordType, identity, publicKey, expiry}) {
        text.append(field);
        text.push_back('|');
    }
    return text;
}

// Appends the signer identity and the signature text, each followed by '|', then the check value
// over the whole text.
std::string CompleteRecord(std::string_view signedPart, std::string_view signerIdentity,
                           std::string_view signatureText) {
    std::string text(signedPart);
    text.append(signerIdentity);
    text.push_back('|');
    text.append(signatureText);
    text.push_back('|');
    return text + RecordCheckValue(text);
}

// r's hex and then s's hex, with no separator. Any leading zero bytes of either half are dropped
// by BigNumberHex.
std::string SignatureText(const EcdsaSignature& signature) {
    return BigNumberHex(signature.r) + BigNumberHex(signature.s);
}

std::optional<std::string> SignRecordText(std::string_view text, std::span<const std::uint8_t> scalar,
                                          bool deterministic, std::string_view nonceText) {
    // The public key is derived from the scalar first so the finished signature can be verified
    // before it is returned.
    const Bytes digest = Sha384(text);
    const auto publicKey = P384MultiplyBase(scalar);
    if (digest.empty() || !publicKey) return std::nullopt;

    std::optional<EcdsaSignature> signature;
    // Deterministic mode takes k from the hex nonce text. Bad hex, or a k that is zero mod n, ends
    // with no signature.
    if (deterministic) {
        const auto k = BigNumberFromHex(nonceText);
        const auto nonce = k ? P384NonceValues(*k) : std::nullopt;
        if (!nonce) return std::nullopt;
        signature = P384SignDigestWithNonce(scalar, digest, *nonce);
    } else {
        // Random mode draws up to 64 signatures until both halves are full length, so the text has
        // a fixed width of 192 digits. After 64 tries the last one is kept even if short, and a
        // library failure stops the loop at once.
        constexpr int kAttempts = 64;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            signature = P384SignDigest(scalar, digest);
            if (!signature || FullLength(*signature)) break;
        }
    }
    // A signature from either path must verify against the derived public key before its text is
    // returned.
    if (!signature || !P384VerifyDigest(*publicKey, digest, *signature)) return std::nullopt;
    return SignatureText(*signature);
}

}  // namespace zub6
