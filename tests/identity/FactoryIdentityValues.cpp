/*
 * Derives every factory identity value from fixed phrases and renders them as the text of a C++
 * header. ScalarFromPhrase and SigningNonceFromPhrase hash a phrase with an increasing counter and
 * keep the first candidate that passes FullScalar. The nonce search also demands 192-digit
 * signatures over each text that nonce will sign. ComputeFactoryIdentity must work in order: each
 * public key comes from its scalar, each identity string from that key, and each record from the
 * identity and a nonce searched over that record's signed part. FactoryIdentityHeaderText then
 * turns the finished struct into named string constants through Constant.
 */
#include "identity/FactoryIdentityValues.h"

#include <algorithm>
#include <stdexcept>

#include "identity/BigNumber.h"
#include "identity/Digest.h"
#include "identity/IdentityText.h"
#include "identity/P384.h"

namespace zub6::test {
namespace {

// Appends " #" and the counter, so counter 0 on phrase "p" gives "p #0", and each retry hashes a
// different text.
std::string Counted(const std::string& phrase, int counter) { return phrase + " #" + std::to_string(counter); }

// A scalar of exactly 96 hex digits, below n.
bool FullScalar(const std::string& hex) {
    // Ninety-six hex digits are 384 bits, and a leading '0' would make a shorter number, so such a
    // candidate is refused and every stored scalar keeps its full width; the range check against
    // the group order is left to the module's own scalar parser.
    return hex.size() == 96 && hex[0] != '0' && P384PrivateScalarFromHex(hex).has_value();
}

std::string ScalarFromPhrase(const std::string& phrase) {
    // Counters run from 0 to 999 and the first passing digest wins, so the result is fixed for a
    // given phrase; only the throw ends a search that finds none.
    for (int counter = 0; counter < 1000; ++counter) {
        const std::string hex = Sha384Hex(Counted(phrase, counter));
        if (FullScalar(hex)) return hex;
    }
    throw std::runtime_error("no scalar for " + phrase);
}

// The first nonce of the phrase whose deterministic signatures over every given text are 192 digits.
std::string SigningNonceFromPhrase(const std::string& phrase, const std::string& signingKey,
                                   std::initializer_list<std::string> texts) {
    // value() throws if the signing key is not a valid scalar, so a bad key ends the search before
    // any nonce is tried.
    const Bytes d = P384PrivateScalarFromHex(signingKey).value();
    for (int counter = 0; counter < 1000; ++counter) {
        const std::string k = Sha384Hex(Counted(phrase, counter));
        if (!FullScalar(k)) continue;
        bool full = true;
        // A signature half with a leading zero byte comes out shorter than 96 digits, and a failed
        // signature becomes an empty string; either makes the length differ from 192 and rejects
        // k. Once full is false, the && skips signing the remaining texts.
        for (const auto& text : texts) full = full && SignRecordText(text, d, true, k).value_or("").size() == 192;
        if (full) return k;
    }
    throw std::runtime_error("no nonce for " + phrase);
}

// Multiplies the generator by the scalar and formats the point; either value() throws if the
// scalar or the product is refused.
std::string PublicKeyText(const std::string& scalarHex) {
    return P384PointText(P384MultiplyBase(P384PrivateScalarFromHex(scalarHex).value()).value());
}

// A record signed deterministically with the manufacturer key.
std::string SignedRecord(std::string_view type, const std::string& identity, const std::string& publicKey,
                         const std::string& expiry, const std::string& signer, const std::string& signingKey,
                         const std::string& nonce) {
    // The signature covers only the signed part, which holds the type, identity, key and expiry;
    // the signer and the signature are appended afterwards by CompleteRecord.
    const std::string signedPart = RecordSignedPart(type, identity, publicKey, expiry);
    // Passing true with the searched nonce makes the record come out the same on every run.
    const auto signature = SignRecordText(signedPart, P384PrivateScalarFromHex(signingKey).value(), true, nonce);
    if (!signature) throw std::runtime_error("cannot sign");
    return CompleteRecord(signedPart, signer, *signature);
}

}  // namespace

FactoryIdentityValues ComputeFactoryIdentity() {
    FactoryIdentityValues v;
    v.manufacturerPrivate = ScalarFromPhrase("zub6 factory manufacturer key");
    // The key text must exist before the identity string is built, because IdentityString takes it
    // as its last argument.
    v.manufacturerQ = PublicKeyText(v.manufacturerPrivate);
    v.manufacturerPkid =
        IdentityString("SMMAN.1", kFactoryManufacturer, "A", kFactoryManufacturerTime, v.manufacturerQ);
    // The factory record and its deterministic regeneration (the stored expiry) share the nonce.
    v.manufacturerNonce = SigningNonceFromPhrase(
        "zub6 factory manufacturer nonce", v.manufacturerPrivate,
        {RecordSignedPart(kManufacturerRecordType, v.manufacturerPkid, v.manufacturerQ,
                          kFactoryManufacturerRecordExpiry),
         RecordSignedPart(kManufacturerRecordType, v.manufacturerPkid, v.manufacturerQ, kFactoryManufacturerExpiry)});
    // The manufacturer record is self-signed: its own identity string fills the signer field and
    // its own scalar signs it, with the record expiry rather than kFactoryManufacturerExpiry.
    v.manufacturerRecord =
        SignedRecord(kManufacturerRecordType, v.manufacturerPkid, v.manufacturerQ, kFactoryManufacturerRecordExpiry,
                     v.manufacturerPkid, v.manufacturerPrivate, v.manufacturerNonce);

    v.modulePrivate = ScalarFromPhrase("zub6 factory module key");
    v.moduleQ = PublicKeyText(v.modulePrivate);
    v.moduleIdentity = IdentityString("SMID.1", kFactoryManufacturer, kFactoryModuleId, kFactoryModuleTime, v.moduleQ);
    // The module nonce is searched against the manufacturer scalar, because the manufacturer key
    // signs the module record.
    v.moduleNonce = SigningNonceFromPhrase(
        "zub6 factory module nonce", v.manufacturerPrivate,
        {RecordSignedPart(kModuleRecordType, v.moduleIdentity, v.moduleQ, kFactoryModuleExpiry)});
    // The signer field is the manufacturer identity string, so checking this record needs
    // manufacturerQ rather than moduleQ.
    v.moduleRecord = SignedRecord(kModuleRecordType, v.moduleIdentity, v.moduleQ, kFactoryModuleExpiry,
                                  v.manufacturerPkid, v.manufacturerPrivate, v.moduleNonce);

    // Only the ephemeral scalar is kept; no public key is derived for it here.
    v.requestEphemeralPrivate = ScalarFromPhrase("zub6 factory request ephemeral key");
    // Each nonce is the first 24 hex digits, that is 12 bytes, of the phrase's digest, with no
    // counter and no range check.
    v.vk1Nonce = Sha384Hex("zub6 factory VK1 nonce").substr(0, 24);
    v.vk2Nonce = Sha384Hex("zub6 factory VK2 nonce").substr(0, 24);
    v.vkNonce = Sha384Hex("zub6 factory VK nonce").substr(0, 24);
    // A short fingerprint of the key value: the first nine digits of its SHA-384.
    v.vk2KeyLabel = Sha384Hex(FromHex(kFactoryK1).value()).substr(0, 9);
    return v;
}

namespace {

// A constant whose value is split into literal pieces: at every "|" of a record, and long fields
// into pieces of 96 characters.
std::string Constant(const char* name, const std::string& value, const char* comment) {
    // Each constant gets its comment line first, with the comment text copied in verbatim, and
    // then the declaration.
    std::string out = std::string("// ") + comment + "\ninline constexpr std::string_view " + name + " =";
    // Values of at most 60 characters stay on the declaration line as a single literal.
    if (value.size() <= 60) return out + " \"" + value + "\";\n";
    std::size_t at = 0;
    while (at < value.size()) {
        const std::size_t bar = value.find('|', at);
        const std::size_t fieldEnd = bar == std::string::npos ? value.size() : bar + 1;
        // A piece ends just after the next bar or after 96 characters, whichever comes first. A
        // 200-character field with no bar becomes pieces of 96, 96 and 8, and a bar always ends
        // its piece.
        const std::size_t end = std::min(fieldEnd, at + 96);
        // Adjacent string literals are joined by the compiler, so the pieces rebuild the exact
        // value.
        out += "\n    \"" + value.substr(at, end - at) + "\"";
        at = end;
    }
    return out + ";\n";
}

}  // namespace

std::string FactoryIdentityHeaderText(const FactoryIdentityValues& v) {
    std::string text =
        "// The deterministic test identity written into a fresh deterministic identity file: fixed private\n"
        "// scalars and nonces, and the public keys, identity strings and signed records computed from them.\n"
        "// Generated by zub6_factory_identity (tests/identity), which the identity tests check against this\n"
        "// file; regenerate rather than edit.\n"
        "#pragma once\n\n#include <string_view>\n\nnamespace zub6::factory {\n\n"
        "// Manufacturer (ECDSA) key pair of manufacturer \"Doviz\".\n";
    text += Constant("kManufacturerPrivate", v.manufacturerPrivate, "HSM_ECDSA_d");
    text += Constant("kManufacturerNonce", v.manufacturerNonce, "HSM_ECDSA_NONCE");
    text += Constant("kManufacturerPkid", v.manufacturerPkid, "HSM_ECDSA_PKID");
    text += Constant("kManufacturerQ", v.manufacturerQ, "HSM_ECDSA_Q");
    text += Constant("kManufacturerRecord", v.manufacturerRecord, "HSM_ECDSA_PUBKEY_MAN, expiry 20210115T140000Z");
    text += "\n// Module (ECDH) key pair of module \"06000001\".\n";
    text += Constant("kModulePrivate", v.modulePrivate, "HSM_ECDH_d");
    text += Constant("kModuleNonce", v.moduleNonce, "HSM_ECDH_NONCE");
    text += Constant("kModuleIdentity", v.moduleIdentity, "HSM_ECDH_ID_SM");
    text += Constant("kModuleQ", v.moduleQ, "HSM_ECDH_Q");
    text += Constant("kModuleRecord", v.moduleRecord, "HSM_ECDH_PUBKEY_SM");
    text += "\n// Key-load reference values.\n";
    text += Constant("kRequestEphemeralPrivate", v.requestEphemeralPrivate, "VKLOADREQ_dE, 96 hex digits");
    text += Constant("kVk1Nonce", v.vk1Nonce, "VKLOADREQ_VK1_NONCE, 24 hex digits");
    text += Constant("kVk2Nonce", v.vk2Nonce, "VKLOADREQ_VK2_NONCE, 24 hex digits");
    text += Constant("kVkNonce", v.vkNonce, "VKLOADREQ_VK_NONCE (ephemeral file)");
    text += Constant("kVk2KeyLabel", v.vk2KeyLabel, "nine characters ending VKLOADREQ_VK2_SGN");
    text += "\n}  // namespace zub6::factory\n";
    return text;
}

}  // namespace zub6::test
