// ECDSA: random-nonce signing and verification through EVP with DER signatures; supplied-nonce signing
// with BN arithmetic, the same equation the library's signer evaluates.
#include "identity/Ecdsa.h"

#include <openssl/ec.h>

#include "identity/P384Keys.h"

namespace zub6 {
namespace {

// The digest as the signing integer e: its leftmost 384 bits.
std::span<const std::uint8_t> DigestPrefix(std::span<const std::uint8_t> digest) {
    // A digest longer than 48 bytes is cut to its first 48. Shorter ones pass whole, so SHA-384's
    // 48 bytes are used as they are.
    return digest.size() > kP384Bytes ? digest.first(kP384Bytes) : digest;
}

}  // namespace

// k is inverted mod the group order n, so a k that is zero mod n fails here. r is the X coordinate
// of k*G from P384MultiplyBase, with no reduction mod n.
std::optional<NonceValues> P384NonceValues(std::span<const std::uint8_t> k) {
    auto group = ossl::NewP384Group();
    ossl::BnCtxPtr ctx(BN_CTX_new());
    auto bnK = ossl::BnFromBytes(k);
    ossl::BnPtr kinv(BN_new());
    if (!group || !ctx || !bnK || !kinv) return std::nullopt;
    const BIGNUM* n = EC_GROUP_get0_order(group.get());
    if (BN_mod_inverse(kinv.get(), bnK.get(), n, ctx.get()) == nullptr) return std::nullopt;
    const auto kG = P384MultiplyBase(k);
    if (!kG) return std::nullopt;
    return NonceValues{ossl::BytesFromBn(kinv.get(), kP384Bytes), kG->x};
}

std::optional<EcdsaSignature> P384SignDigest(std::span<const std::uint8_t> scalar,
                                             std::span<const std::uint8_t> digest) {
    // Signs through EVP in three steps. A first call with a null buffer asks for the DER length, a
    // second writes the DER, and the DER is then decoded into r and s.
    auto key = ossl::MakeP384KeyPair(scalar);
    if (!key) return std::nullopt;
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    std::size_t length = 0;
    // The library signs this prefix as a ready digest; nothing is hashed again here.
    const auto tbs = DigestPrefix(digest);
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &length, tbs.data(), tbs.size()) != 1) {
        return std::nullopt;
    }
    Bytes der(length);
    if (EVP_PKEY_sign(ctx.get(), der.data(), &length, tbs.data(), tbs.size()) != 1) return std::nullopt;
    const unsigned char* cursor = der.data();
    ossl::EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)));
    if (!sig) return std::nullopt;
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(sig.get(), &r, &s);
    // Both halves come back as 48-byte big-endian strings, whatever their numeric length.
    return EcdsaSignature{ossl::BytesFromBn(r, kP384Bytes), ossl::BytesFromBn(s, kP384Bytes)};
}

// The signing equation is evaluated directly with the caller's kinv and r, so the same scalar,
// digest and nonce always give the same signature. r is used exactly as given, not reduced mod n.
std::optional<EcdsaSignature> P384SignDigestWithNonce(std::span<const std::uint8_t> scalar,
                                                      std::span<const std::uint8_t> digest, const NonceValues& nonce) {
    auto group = ossl::NewP384Group();
    ossl::BnCtxPtr ctx(BN_CTX_new());
    auto d = ossl::BnFromBytes(scalar);
    auto e = ossl::BnFromBytes(DigestPrefix(digest));
    auto kinv = ossl::BnFromBytes(nonce.kinv);
    auto r = ossl::BnFromBytes(nonce.r);
    ossl::BnPtr s(BN_new());
    if (!group || !ctx || !d || !e || !kinv || !r || !s) return std::nullopt;
    const BIGNUM* n = EC_GROUP_get0_order(group.get());
    // s = kinv * (e + r * d) mod n
    if (BN_mod_mul(s.get(), r.get(), d.get(), n, ctx.get()) != 1 ||
        BN_mod_add(s.get(), s.get(), e.get(), n, ctx.get()) != 1 ||
        BN_mod_mul(s.get(), s.get(), kinv.get(), n, ctx.get()) != 1 || BN_is_zero(s.get())) {
        return std::nullopt;
    }
    return EcdsaSignature{ossl::BytesFromBn(r.get(), kP384Bytes), ossl::BytesFromBn(s.get(), kP384Bytes)};
}

bool P384VerifyDigest(const P384Point& publicKey, std::span<const std::uint8_t> digest,
                      const EcdsaSignature& signature) {
    // (r, s) is rebuilt as a DER signature so that EVP verification can check it against the
    // public point.
    auto key = ossl::MakeP384PublicKey(publicKey);
    ossl::EcdsaSigPtr sig(ECDSA_SIG_new());
    auto r = ossl::BnFromBytes(signature.r);
    auto s = ossl::BnFromBytes(signature.s);
    if (!key || !sig || !r || !s || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return false;
    // ECDSA_SIG_set0 took both numbers over: sig frees them now, so the handles let go.
    static_cast<void>(r.release());
    static_cast<void>(s.release());
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(sig.get(), &der);
    // i2d_ECDSA_SIG allocates der itself when handed a null pointer. derOwner frees it on every
    // return below.
    if (length <= 0) return false;
    const ossl::BufferPtr derOwner(der);
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    const auto tbs = DigestPrefix(digest);
    // Only a return of 1 counts as valid; 0 (bad signature) and a negative value (error) both give
    // false.
    return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
           EVP_PKEY_verify(ctx.get(), der, static_cast<std::size_t>(length), tbs.data(), tbs.size()) == 1;
}

}  // namespace zub6
