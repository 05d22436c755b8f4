// P-384 operations: EC_GROUP/EC_POINT arithmetic for points, EVP for key generation, import,
// validation and ECDH.
#include "identity/P384.h"

#include <openssl/core_names.h>
#include <openssl/obj_mac.h>

#include "identity/BigNumber.h"
#include "identity/P384Keys.h"

namespace zub6 {
namespace ossl {

// Each call builds its own group object, and every caller checks it for null before use.
GroupPtr NewP384Group() { return GroupPtr(EC_GROUP_new_by_curve_name(NID_secp384r1)); }

namespace {

// Builds a key from parameters; selection says whether it is a public key or a key pair.
PkeyPtr KeyFromParams(OSSL_PARAM_BLD* builder, int selection) {
    // Any failure in making the parameter array, the "EC" context, the import setup or the import
    // itself gives null. The raw key is wrapped only after a successful import.
    ParamsPtr params(OSSL_PARAM_BLD_to_param(builder));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, selection, params.get()) != 1) return nullptr;
    return PkeyPtr(raw);
}

}  // namespace

PkeyPtr MakeP384PublicKey(const P384Point& point) {
    // Each coordinate must be exactly 48 bytes so the octets come to 97 bytes. A coordinate of
    // another length is refused here rather than encoded at the wrong size.
    if (point.x.size() != kP384Bytes || point.y.size() != kP384Bytes) return nullptr;
    const Bytes octets = P384PointOctets(point);
    ParamBldPtr builder(OSSL_PARAM_BLD_new());
    // The key holds only the curve name and the uncompressed public point, so the selection is
    // public key only.
    if (!builder || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_secp384r1, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, octets.data(), octets.size()) != 1) {
        return nullptr;
    }
    return KeyFromParams(builder.get(), EVP_PKEY_PUBLIC_KEY);
}

PkeyPtr MakeP384KeyPair(std::span<const std::uint8_t> scalar) {
    // The public point is computed first. A scalar whose product is the point at infinity gives
    // null before any big number or builder is made.
    const auto publicPoint = P384MultiplyBase(scalar);
    if (!publicPoint) return nullptr;
    const Bytes octets = P384PointOctets(*publicPoint);
    // The private value lives in a BnPtr, whose deleter is BN_clear_free, so it is wiped when
    // released on every return path.
    auto d = BnFromBytes(scalar);
    ParamBldPtr builder(OSSL_PARAM_BLD_new());
    if (!d || !builder ||
        OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_secp384r1, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, octets.data(), octets.size()) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) != 1) {
        return nullptr;
    }
    return KeyFromParams(builder.get(), EVP_PKEY_KEYPAIR);
}

}  // namespace ossl

namespace {

// The point at infinity is refused before its coordinates are requested. Both coordinates are
// padded to 48 bytes: an X with a zero top byte has 47 significant bytes and still comes back as
// 48, with 0x00 first.
std::optional<P384Point> AffineOf(const EC_GROUP* group, const EC_POINT* point, BN_CTX* ctx) {
    ossl::BnPtr x(BN_new());
    ossl::BnPtr y(BN_new());
    if (!x || !y || EC_POINT_is_at_infinity(group, point) ||
        EC_POINT_get_affine_coordinates(group, point, x.get(), y.get(), ctx) != 1) {
        return std::nullopt;
    }
    return P384Point{ossl::BytesFromBn(x.get(), kP384Bytes), ossl::BytesFromBn(y.get(), kP384Bytes)};
}

}  // namespace

std::string P384PointText(const P384Point& point) { return "04" + ToHex(point.x) + ToHex(point.y); }

// 1 + 2 * 48 = 97 bytes are reserved for the prefix byte and both coordinates.
Bytes P384PointOctets(const P384Point& point) {
    Bytes octets;
    octets.reserve(1 + 2 * kP384Bytes);
    octets.push_back(0x04);
    octets.insert(octets.end(), point.x.begin(), point.x.end());
    octets.insert(octets.end(), point.y.begin(), point.y.end());
    return octets;
}

// Checking the length first keeps both substrings in range. X is the 96 digits at offset 2, Y the
// 96 at offset 98. A non-hex digit in either makes FromHex fail, and the result is nothing.
std::optional<P384Point> P384PointFromText(std::string_view text) {
    if (text.size() != kP384PointTextSize) return std::nullopt;
    auto x = FromHex(text.substr(2, 2 * kP384Bytes));
    auto y = FromHex(text.substr(2 + 2 * kP384Bytes, 2 * kP384Bytes));
    if (!x || !y) return std::nullopt;
    return P384Point{std::move(*x), std::move(*y)};
}

// When the group cannot be made, the result is empty. Any 48-byte scalar then compares greater
// than it, so P384PrivateScalarFromHex refuses every text.
Bytes P384Order() {
    auto group = ossl::NewP384Group();
    if (!group) return {};
    return ossl::BytesFromBn(EC_GROUP_get0_order(group.get()), kP384Bytes);
}

std::optional<Bytes> P384PrivateScalarFromHex(std::string_view text) {
    const auto value = BigNumberFromHex(text);
    if (!value || value->empty() || value->size() > kP384Bytes) return std::nullopt;
    // The value is left-padded to 48 bytes, so a 47-byte value gets one 0x00 in front. Values
    // longer than 48 bytes were refused just above.
    Bytes scalar(kP384Bytes - value->size(), 0);
    scalar.insert(scalar.end(), value->begin(), value->end());
    // Equal lengths: byte-wise comparison is numeric comparison.
    if (scalar >= P384Order()) return std::nullopt;
    return scalar;
}

// A full key pair is generated and only its private scalar is kept. The key object and the big
// number are released on return, and the scalar is padded to 48 bytes like every other scalar
// here.
std::optional<Bytes> GenerateP384PrivateScalar() {
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), NID_secp384r1) != 1) {
        return std::nullopt;
    }
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &raw) != 1) return std::nullopt;
    ossl::PkeyPtr key(raw);
    BIGNUM* d = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) return std::nullopt;
    ossl::BnPtr owned(d);
    return ossl::BytesFromBn(owned.get(), kP384Bytes);
}

// The scalar bytes are read as a big-endian number and passed as the generator multiplier, with no
// other point, so the product is scalar * G.
std::optional<P384Point> P384MultiplyBase(std::span<const std::uint8_t> scalar) {
    auto group = ossl::NewP384Group();
    ossl::BnCtxPtr ctx(BN_CTX_new());
    auto d = ossl::BnFromBytes(scalar);
    if (!group || !ctx || !d) return std::nullopt;
    ossl::PointPtr product(EC_POINT_new(group.get()));
    if (!product || EC_POINT_mul(group.get(), product.get(), d.get(), nullptr, nullptr, ctx.get()) != 1) {
        return std::nullopt;
    }
    return AffineOf(group.get(), product.get(), ctx.get());
}

// The affine coordinates are set and checked to lie on the curve before multiplying. The scalar is
// passed as the point multiplier, with no generator term.
std::optional<P384Point> P384Multiply(const P384Point& point, std::span<const std::uint8_t> scalar) {
    auto group = ossl::NewP384Group();
    ossl::BnCtxPtr ctx(BN_CTX_new());
    auto d = ossl::BnFromBytes(scalar);
    auto x = ossl::BnFromBytes(point.x);
    auto y = ossl::BnFromBytes(point.y);
    if (!group || !ctx || !d || !x || !y) return std::nullopt;
    ossl::PointPtr base(EC_POINT_new(group.get()));
    ossl::PointPtr product(EC_POINT_new(group.get()));
    if (!base || !product ||
        EC_POINT_set_affine_coordinates(group.get(), base.get(), x.get(), y.get(), ctx.get()) != 1 ||
        EC_POINT_is_on_curve(group.get(), base.get(), ctx.get()) != 1 ||
        EC_POINT_mul(group.get(), product.get(), nullptr, base.get(), d.get(), ctx.get()) != 1) {
        return std::nullopt;
    }
    return AffineOf(group.get(), product.get(), ctx.get());
}

// Validation runs in two steps: the point must first import as a public key, then pass the
// library's public-key check on a context made from that key.
bool P384IsValidPublicKey(const P384Point& point) {
    auto key = ossl::MakeP384PublicKey(point);
    if (!key) return false;
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    return ctx && EVP_PKEY_public_check(ctx.get()) == 1;
}

// The derive runs twice. The first call, with no buffer, only reports the secret length, which
// must be 48. The second fills the buffer, and its length is checked again.
std::optional<Bytes> P384SharedSecret(std::span<const std::uint8_t> scalar, const P384Point& peer) {
    auto own = ossl::MakeP384KeyPair(scalar);
    auto other = ossl::MakeP384PublicKey(peer);
    if (!own || !other) return std::nullopt;
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    std::size_t length = 0;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), other.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1 || length != kP384Bytes) {
        return std::nullopt;
    }
    Bytes secret(length);
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1 || length != kP384Bytes) return std::nullopt;
    return secret;
}

}  // namespace zub6
