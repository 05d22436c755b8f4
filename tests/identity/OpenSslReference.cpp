/*
 * Computes signature checks, public keys, digests and CRC check values directly through OpenSSL
 * and a local table, so tests can compare the module's results against them. Every OpenSSL object
 * is held in an Owned pointer and freed on each return path. KeyFromData turns a parameter builder
 * into an EC key; ReferenceVerify and ReferencePublicKeyText both go through it after filling the
 * builder with the curve name and key material. BnFromHex parses hex texts, and PublicText reads a
 * key back as 97 uncompressed point bytes in hex.
 */
#include "identity/OpenSslReference.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace zub6::test {
namespace {

// A deleter that calls the given OpenSSL free function, so Owned<T, F> releases a T with F.
template <typename T, void (*Free)(T*)>
struct FreeWith {
    void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, FreeWith<T, Free>>;

// OPENSSL_free is a macro, so these plain functions give Owned a function pointer it can call.
void FreeBuffer(unsigned char* p) { OPENSSL_free(p); }
void FreeText(char* p) { OPENSSL_free(p); }
using Pkey = Owned<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtx = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using Bn = Owned<BIGNUM, BN_free>;

// selection picks either a public key alone or a full key pair; any failure in building the
// params, the context or the import returns a null Pkey.
Pkey KeyFromData(OSSL_PARAM_BLD* bld, int selection) {
    Owned<OSSL_PARAM, OSSL_PARAM_free> params(OSSL_PARAM_BLD_to_param(bld));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1) {
        return nullptr;
    }
    return Pkey(key);
}

Bn BnFromHex(std::string_view hex) {
    BIGNUM* bn = nullptr;
    const std::string text(hex);
    // BN_hex2bn returns how many characters it read, so requiring all of them rejects text such as
    // "12 34", and the partial number is freed.
    if (BN_hex2bn(&bn, text.c_str()) != static_cast<int>(text.size())) {
        BN_free(bn);
        return nullptr;
    }
    return Bn(bn);
}

std::string PublicText(EVP_PKEY* key) {
    // The 97 bytes are the 04 prefix and 48 bytes each of X and Y; a public part of any other
    // length throws.
    std::array<unsigned char, 97> octets{};
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, octets.data(), octets.size(), &length) != 1 ||
        length != octets.size()) {
        throw std::runtime_error("no public key");
    }
    return ToHex(octets);
}

}  // namespace

bool ReferenceVerify(std::string_view publicKeyText, std::string_view message, std::string_view rHex,
                     std::string_view sHex) {
    // Text that is not hex yields no key, so verification returns false rather than throwing.
    const auto octets = FromHex(publicKeyText);
    if (!octets) return false;
    Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> bld(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "secp384r1", 0);
    OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, octets->data(), octets->size());
    Pkey key = KeyFromData(bld.get(), EVP_PKEY_PUBLIC_KEY);
    Bn r = BnFromHex(rHex);
    Bn s = BnFromHex(sHex);
    if (!key || !r || !s) return false;

    Owned<ECDSA_SIG, ECDSA_SIG_free> sig(ECDSA_SIG_new());
    // On success, set0 takes ownership of r and s, so the release calls hand them over to sig.
    if (ECDSA_SIG_set0(sig.get(), r.release(), s.release()) != 1) return false;
    unsigned char* der = nullptr;
    // With der null, i2d allocates the DER buffer, which derOwner then frees; EVP_DigestVerify
    // expects the signature in this DER form.
    const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
    if (derLength <= 0) return false;
    Owned<unsigned char, FreeBuffer> derOwner(der);

    Owned<EVP_MD_CTX, EVP_MD_CTX_free> md(EVP_MD_CTX_new());
    // The digest-verify hashes the message with SHA-384 itself, so callers pass the text, not a
    // digest; a failure at any step gives false.
    return EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha384(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(md.get(), der, static_cast<std::size_t>(derLength),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string ReferencePublicKeyText(std::string_view privateHex) {
    // Public point computed with the group arithmetic, imported alongside the scalar, and the pair
    // checked by the library's own pairwise test.
    Bn d = BnFromHex(privateHex);
    Owned<EC_GROUP, EC_GROUP_free> group(EC_GROUP_new_by_curve_name(NID_secp384r1));
    Owned<EC_POINT, EC_POINT_free> q(EC_POINT_new(group.get()));
    // Passing d as the first scalar with no point computes d times the generator.
    if (!d || EC_POINT_mul(group.get(), q.get(), d.get(), nullptr, nullptr, nullptr) != 1) {
        throw std::runtime_error("bad scalar");
    }
    std::array<unsigned char, 97> octets{};
    if (EC_POINT_point2oct(group.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED, octets.data(), octets.size(),
                           nullptr) != octets.size()) {
        throw std::runtime_error("no point");
    }
    Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> bld(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "secp384r1", 0);
    OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, octets.data(), octets.size());
    // Importing the scalar alongside the point lets the pairwise check confirm they belong
    // together, so a mismatch throws instead of returning a key.
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get());
    Pkey key = KeyFromData(bld.get(), EVP_PKEY_KEYPAIR);
    PkeyCtx check(key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr) : nullptr);
    if (!check || EVP_PKEY_pairwise_check(check.get()) != 1) throw std::runtime_error("pair check failed");
    return PublicText(key.get());
}

ReferenceKeyPair ReferenceGenerateKeyPair() {
    // Each call produces a fresh random P-384 pair.
    Pkey key(EVP_EC_gen("P-384"));
    BIGNUM* d = nullptr;
    if (!key || EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) {
        throw std::runtime_error("no key");
    }
    Bn owned(d);
    Owned<char, FreeText> hex(BN_bn2hex(owned.get()));
    // The hex text is copied into the returned string before hex frees it at scope end.
    return {hex.get(), PublicText(key.get())};
}

std::string ReferenceSha384Hex(std::string_view text) {
    // A 48-byte digest gives 96 hex digits; the length output is not checked.
    std::array<unsigned char, 48> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha384(), nullptr);
    return ToHex(digest);
}

std::string ReferenceSha1Hex(std::string_view text) {
    // A 20-byte digest gives 40 hex digits.
    std::array<unsigned char, 20> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha1(), nullptr);
    return ToHex(digest);
}

std::string ReferenceCrc16Modbus(std::string_view text) {
    // Built once on first use: entry i is byte i shifted right eight times, with 0xA001 xored in
    // whenever a 1 bit falls out.
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned v = i;
            for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
            t[i] = static_cast<std::uint16_t>(v);
        }
        return t;
    }();
    // Starts at 0xFFFF and folds in each byte at the low end; the standard check text "123456789"
    // gives "4B37".
    unsigned crc = 0xFFFF;
    for (const unsigned char c : text) crc = (crc >> 8) ^ table[(crc ^ c) & 0xFF];
    // Room for four upper-case hex digits plus the terminator.
    char out[5];
    std::snprintf(out, sizeof out, "%04X", crc);
    return out;
}

}  // namespace zub6::test
