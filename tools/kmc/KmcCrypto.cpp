/*
 * Supplies P-384 and AES-192-CCM operations through OpenSSL, together with hex and checksum
 * helpers. Keys, points and secrets pass between the functions as uppercase hex strings or Bytes:
 * NewScalar makes a private scalar, PublicPoint derives its uncompressed point, SharedSecret
 * combines a scalar with a peer point, SignText signs text, and CcmWrap encrypts under a nonce
 * from RandomNonce. Failures come back as an empty string or empty Bytes rather than as an error.
 * OpenSSL objects are held in unique_ptr types whose deleter calls the matching free function.
 */
#include "KmcCrypto.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <memory>

namespace zub6::kmcsim {
namespace {

// The free function is a template argument, so each alias below has its own deleter type and
// stores no state.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
using Bn = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using BnCtx = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using Group = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using Sig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;

// A fresh group is built on each call and is freed with the Group handle.
Group P384() { return Group(EC_GROUP_new_by_curve_name(NID_secp384r1)); }

// Returns null when the hex is bad or empty. An odd length gets a leading zero, so "ABC" becomes
// "0ABC", which gives the bytes 0A BC.
Bn ScalarOf(std::string_view hex) {
    // A character, not a one-letter string, in front: GCC 12 at -O3 takes "x" + std::string for an
    // overlapping copy (a false -Wrestrict), which the project's -Werror builds refuse.
    const auto bytes = Unhex(hex.size() % 2 ? '0' + std::string(hex) : std::string(hex));
    if (!bytes || bytes->empty()) return nullptr;
    return Bn(BN_bin2bn(bytes->data(), static_cast<int>(bytes->size()), nullptr));
}

// Writes the minimal big-endian bytes, so a leading zero byte is dropped and zero gives an empty
// string.
std::string BnHex(const BIGNUM* bn) {
    Bytes out(static_cast<std::size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    return Hex(out);
}

// Returns null unless the hex decodes, parses as a point of the group, and that point lies on the
// curve.
Point PointOf(const EC_GROUP* group, std::string_view hex, BN_CTX* ctx) {
    const auto bytes = Unhex(hex);
    Point point(EC_POINT_new(group));
    if (!bytes || !point || EC_POINT_oct2point(group, point.get(), bytes->data(), bytes->size(), ctx) != 1 ||
        EC_POINT_is_on_curve(group, point.get(), ctx) != 1)
        return nullptr;
    return point;
}

}  // namespace

// Two uppercase digits per byte, so {0x0A, 0xFF} gives "0AFF".
std::string Hex(const Bytes& bytes) {
    std::string out;
    char two[3];
    for (const auto b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

std::optional<Bytes> Unhex(std::string_view text) {
    // Odd length or any non-hex character gives nullopt, while empty text gives empty Bytes.
    // Letters of either case are accepted, so "0aF1" gives 0A F1.
    if (text.size() % 2) return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (std::size_t j = i; j < i + 2; ++j) {
            const char c = text[j];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else
                return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

Bytes Ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Sha384Bytes(const Bytes& data) {
    // 48 bytes is the SHA-384 digest size; the resize keeps only what was written.
    Bytes out(48);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha384(), nullptr);
    out.resize(length);
    return out;
}

Bytes HmacSha384Bytes(const Bytes& key, const Bytes& data) {
    // Sized for the largest digest, then cut to the length HMAC reports, which is 48 for SHA-384.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    HMAC(EVP_sha384(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &length);
    out.resize(length);
    return out;
}

std::string Crc16Modbus(std::string_view text) {
    // Starts at 0xFFFF and shifts right with the reflected polynomial 0xA001. The result is four
    // uppercase hex digits, and empty text gives "FFFF".
    unsigned crc = 0xFFFF;
    for (const char c : text) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    char out[8];
    std::snprintf(out, sizeof out, "%04X", crc);
    return out;
}

std::string NewScalar() {
    const Group group = P384();
    Bn order(BN_new()), d(BN_new());
    EC_GROUP_get_order(group.get(), order.get(), nullptr);
    // Draws below the group order and retries on zero or on a value with a leading zero byte, so
    // the hex is always 96 characters.
    do {
        BN_rand_range(d.get(), order.get());
    } while (BN_is_zero(d.get()) || BN_num_bytes(d.get()) != 48);
    return BnHex(d.get());
}

std::string PublicPoint(std::string_view scalarHex) {
    const Group group = P384();
    const BnCtx ctx(BN_CTX_new());
    const Bn d = ScalarOf(scalarHex);
    // Returns an empty string for bad hex or a zero scalar.
    if (!d || BN_is_zero(d.get())) return {};
    Point q(EC_POINT_new(group.get()));
    if (!EC_POINT_mul(group.get(), q.get(), d.get(), nullptr, nullptr, ctx.get())) return {};
    // 97 bytes is one format byte plus two 48-byte coordinates, so the result is 194 hex
    // characters; any other written size counts as failure.
    Bytes out(97);
    if (EC_POINT_point2oct(group.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), ctx.get()) !=
        out.size())
        return {};
    return Hex(out);
}

Bytes SharedSecret(std::string_view scalarHex, std::string_view peerPointHex) {
    const Group group = P384();
    const BnCtx ctx(BN_CTX_new());
    const Bn d = ScalarOf(scalarHex);
    const Point peer = PointOf(group.get(), peerPointHex, ctx.get());
    if (!d || !peer) return {};
    Point product(EC_POINT_new(group.get()));
    Bn x(BN_new());
    // Fails on a bad scalar or point, and on a product at infinity, which has no x coordinate.
    if (!EC_POINT_mul(group.get(), product.get(), nullptr, peer.get(), d.get(), ctx.get()) ||
        EC_POINT_is_at_infinity(group.get(), product.get()) ||
        !EC_POINT_get_affine_coordinates(group.get(), product.get(), x.get(), nullptr, ctx.get()))
        return {};
    Bytes out(48);
    // The x coordinate is padded to 48 bytes so that leading zero bytes are kept.
    BN_bn2binpad(x.get(), out.data(), static_cast<int>(out.size()));
    return out;
}

std::string SignText(std::string_view scalarHex, std::string_view text) {
    const Group group = P384();
    const Bn d = ScalarOf(scalarHex);
    if (!d) return {};
    // A bare ECDSA over the digest with the scalar; the module never examines this signature.
    const Bytes digest = Sha384Bytes(Ascii(text));
    const BnCtx ctx(BN_CTX_new());
    Bn order(BN_new()), k(BN_new()), kinv(BN_new()), r(BN_new()), s(BN_new()), e(BN_new());
    EC_GROUP_get_order(group.get(), order.get(), ctx.get());
    BN_bin2bn(digest.data(), static_cast<int>(digest.size()), e.get());
    Point kg(EC_POINT_new(group.get()));
    // r is the x coordinate of kG reduced mod the order, and s = k⁻¹(e + r·d) mod the order; a
    // zero r or s draws a new k.
    do {
        BN_rand_range(k.get(), order.get());
        EC_POINT_mul(group.get(), kg.get(), k.get(), nullptr, nullptr, ctx.get());
        EC_POINT_get_affine_coordinates(group.get(), kg.get(), r.get(), nullptr, ctx.get());
        BN_nnmod(r.get(), r.get(), order.get(), ctx.get());
        BN_mod_inverse(kinv.get(), k.get(), order.get(), ctx.get());
        BN_mod_mul(s.get(), r.get(), d.get(), order.get(), ctx.get());
        BN_mod_add(s.get(), s.get(), e.get(), order.get(), ctx.get());
        BN_mod_mul(s.get(), s.get(), kinv.get(), order.get(), ctx.get());
    } while (BN_is_zero(r.get()) || BN_is_zero(s.get()));
    // r and s are each written at their minimal byte length, so the joined hex is not of fixed
    // width.
    return BnHex(r.get()) + BnHex(s.get());
}

Bytes CcmWrap(const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& plain) {
    std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>> ctx(EVP_CIPHER_CTX_new());
    // The ciphertext has the same length as plain and is followed by the 16-byte tag.
    Bytes out(plain.size() + 16);
    int length = 0;
    // OpenSSL's CCM needs the nonce and tag lengths set before the key, and the total plaintext
    // length passed before any associated data; empty associated data skips that update. The key
    // is read as 24 bytes and the nonce as 12.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_192_ccm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, 16, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, nullptr, static_cast<int>(plain.size())) != 1 ||
        (!aad.empty() &&
         EVP_EncryptUpdate(ctx.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1) ||
        EVP_EncryptUpdate(ctx.get(), out.data(), &length, plain.data(), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, out.data() + plain.size()) != 1)
        return {};
    return out;
}

Bytes RandomNonce() {
    // 12 bytes, the nonce length that CcmWrap sets.
    Bytes nonce(12);
    RAND_bytes(nonce.data(), static_cast<int>(nonce.size()));
    return nonce;
}

}  // namespace zub6::kmcsim
