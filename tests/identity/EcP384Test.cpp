// P-384 points, scalars, ECDH and ECDSA through the wrappers, each checked against OpenSSL used directly
// (key import with the library's pairwise check, digest-verify on DER, the library's own signer).
#include <gtest/gtest.h>

#include <string>

#include "identity/BigNumber.h"
#include "identity/Digest.h"
#include "identity/Ecdsa.h"
#include "identity/OpenSslReference.h"
#include "identity/P384.h"
#include "support/KatFile.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#pragma GCC diagnostic pop

namespace zub6 {
namespace {

// The base point's coordinates and the group order; the tests below check them against the
// wrappers' own values.
constexpr std::string_view kGx =
    "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7";
constexpr std::string_view kGy =
    "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F";
constexpr std::string_view kOrder =
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973";

Bytes H(std::string_view hex) { return FromHex(hex).value(); }
// Throws through value() on text the wrapper refuses, so a bad scalar fails the test at once.
Bytes Scalar(std::string_view hex) { return P384PrivateScalarFromHex(hex).value(); }
P384Point G() { return {H(kGx), H(kGy)}; }

// Each vector gives a scalar and the point that the base point multiplies to under it.
TEST(P384, BaseMultiplesKnownAnswers) {
    for (const auto& v : test::ReadKatFile("p384_base_multiples.txt")) {
        EXPECT_EQ(P384MultiplyBase(Scalar(v.Text("Scalar"))), (P384Point{v.Bytes("X"), v.Bytes("Y")})) << v.where;
    }
}

TEST(P384, OrderAndBasePoint) {
    EXPECT_EQ(ToHex(P384Order()), kOrder);
    EXPECT_EQ(P384MultiplyBase(Scalar("1")), G());
    // Zero and n both give the point at infinity, which has no affine coordinates, so no value
    // comes back.
    EXPECT_FALSE(P384MultiplyBase(Bytes{}).has_value());  // zero: the point at infinity
    EXPECT_FALSE(P384MultiplyBase(H(kOrder)).has_value());
}

// The keys are made by OpenSSL directly; recomputing the public point from the private scalar must
// give the same text.
TEST(P384, PublicKeyTextMatchesTheLibrary) {
    for (int i = 0; i < 3; ++i) {
        const auto pair = test::ReferenceGenerateKeyPair();
        const auto q = P384MultiplyBase(Scalar(pair.privateHex));
        ASSERT_TRUE(q.has_value());
        EXPECT_EQ(P384PointText(*q), pair.publicText);
        EXPECT_EQ(P384PointText(*q).size(), kP384PointTextSize);
    }
}

TEST(P384, GeneratedScalarsAreFreshAndUsable) {
    const auto a = GenerateP384PrivateScalar();
    const auto b = GenerateP384PrivateScalar();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    ASSERT_EQ(a->size(), kP384Bytes);
    const auto q = P384MultiplyBase(*a);
    ASSERT_TRUE(q.has_value());
    // The generated scalar must be one that OpenSSL accepts, and it must give the same public key
    // text.
    EXPECT_EQ(P384PointText(*q), test::ReferencePublicKeyText(ToHex(*a)));
}

TEST(P384, PrivateScalarText) {
    // This is n with its last hex digit 3 turned into 2, that is n - 1, the largest valid scalar.
    const std::string nMinus1 = std::string(kOrder.substr(0, 95)) + "2";
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"1", true},      {"0" + nMinus1, true},         // leading zero digits allowed
        {"abcdef", true},                                // lower case
        {nMinus1, true},  {std::string(kOrder), false},  // n itself
        {"0", false},     {"000", false},
        {"", false},      {"12 ", false},
        {"NULL", false},  {"1" + std::string(96, '0'), false},  // longer than 384 bits
    };
    // Every accepted text is stored padded to the full scalar width, however few digits it had.
    for (const auto& c : cases) {
        const auto scalar = P384PrivateScalarFromHex(c.text);
        EXPECT_EQ(scalar.has_value(), c.valid) << '"' << c.text << '"';
        if (scalar) {
            EXPECT_EQ(scalar->size(), kP384Bytes);
        }
    }
    // Apart from the padding the value is kept: BigNumberHex drops the leading zero bytes again.
    EXPECT_EQ(BigNumberHex(Scalar("00abcdef")), "ABCDEF");
}

TEST(P384, PointText) {
    // The text is 194 digits: the 04 prefix and 96 upper-case digits for each coordinate.
    const std::string text = "04" + std::string(kGx) + std::string(kGy);
    EXPECT_EQ(P384PointText(G()), text);
    EXPECT_EQ(P384PointFromText(text), G());
    // The first two characters are skipped unread, so any prefix parses.
    EXPECT_EQ(P384PointFromText("XY" + text.substr(2)), G());  // the prefix is not examined
    std::string lower = text;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(P384PointFromText(lower), G());
    // Lengths 193 and 195 are refused, and so is a non-hex digit at the right length.
    EXPECT_FALSE(P384PointFromText(text.substr(0, 193)).has_value());
    EXPECT_FALSE(P384PointFromText(text + "0").has_value());
    EXPECT_FALSE(P384PointFromText(text.substr(0, 193) + "G").has_value());
}

TEST(P384, PublicKeyValidation) {
    P384Point offCurve = G();
    // Flipping the last bit of y moves the point off the curve.
    offCurve.y.back() ^= 0x01;
    const P384Point zero{Bytes(48, 0), Bytes(48, 0)};
    // X = p, Y any: outside the field.
    const P384Point outside{
        H("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF"), H(kGy)};
    // A 47-byte coordinate is refused by its size alone.
    const P384Point shortX{Bytes(47, 1), H(kGy)};

    EXPECT_TRUE(P384IsValidPublicKey(G()));
    EXPECT_TRUE(P384IsValidPublicKey(*P384MultiplyBase(Sha384("any scalar"))));
    EXPECT_FALSE(P384IsValidPublicKey(offCurve));
    EXPECT_FALSE(P384IsValidPublicKey(zero));
    EXPECT_FALSE(P384IsValidPublicKey(outside));
    EXPECT_FALSE(P384IsValidPublicKey(shortX));
}

// a(bG) and b(aG) must be the same point, and each party's shared secret must equal that point's x
// coordinate.
TEST(P384, PointMultiplicationAndSharedSecretAgree) {
    const Bytes a = Scalar(Sha384Hex("first party"));
    const Bytes b = Scalar(Sha384Hex("second party"));
    const auto aG = P384MultiplyBase(a);
    const auto bG = P384MultiplyBase(b);
    ASSERT_TRUE(aG && bG);
    const auto abG = P384Multiply(*bG, a);
    ASSERT_TRUE(abG.has_value());
    EXPECT_EQ(P384Multiply(*aG, b), abG);

    const auto fromA = P384SharedSecret(a, *bG);
    const auto fromB = P384SharedSecret(b, *aG);
    ASSERT_TRUE(fromA && fromB);
    EXPECT_EQ(*fromA, *fromB);
    EXPECT_EQ(*fromA, abG->x);

    P384Point offCurve = *bG;
    // Flipping the top bit of x leaves a point off the curve, which both multiplication and ECDH
    // refuse.
    offCurve.x.front() ^= 0x80;
    EXPECT_FALSE(P384Multiply(offCurve, a).has_value());
    EXPECT_FALSE(P384SharedSecret(a, offCurve).has_value());
    EXPECT_FALSE(P384SharedSecret(Bytes{}, *bG).has_value());
}

// r is the x coordinate of kG and kinv is the inverse of k mod n; these two are the values the
// library signer takes precomputed.
TEST(Ecdsa, NonceValues) {
    const Bytes k = Scalar(Sha384Hex("a nonce"));
    const auto values = P384NonceValues(k);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->r, P384MultiplyBase(k)->x);
    EXPECT_EQ(values->kinv, ModInverse(k, P384Order()));
    EXPECT_FALSE(P384NonceValues(Bytes{}).has_value());
}

// With d, the digest and the nonce fixed, the signature is determined, so it must match the
// library's byte for byte.
TEST(Ecdsa, SuppliedNonceSignatureEqualsTheLibrarySigner) {
    const Bytes d = Scalar(Sha384Hex("signing key"));
    const Bytes k = Scalar(Sha384Hex("signing nonce"));
    const std::string message = "PK.ECDSA.1|some identity|04AB|20990115T140000Z|";
    const Bytes digest = Sha384(message);
    const auto nonce = P384NonceValues(k);
    ASSERT_TRUE(nonce.has_value());
    const auto ours = P384SignDigestWithNonce(d, digest, *nonce);
    ASSERT_TRUE(ours.has_value());

    // The library's signer with the same inverse nonce and r.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    EC_KEY* key = EC_KEY_new_by_curve_name(NID_secp384r1);
    // Scalars and precomputed values enter OpenSSL as big-endian BIGNUMs. The private key is freed
    // with BN_clear_free, which zeroes it first.
    BIGNUM* bnD = BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr);
    BIGNUM* kinv = BN_bin2bn(nonce->kinv.data(), static_cast<int>(nonce->kinv.size()), nullptr);
    BIGNUM* r = BN_bin2bn(nonce->r.data(), static_cast<int>(nonce->r.size()), nullptr);
    ASSERT_EQ(EC_KEY_set_private_key(key, bnD), 1);
    // When kinv and r are given, ECDSA_do_sign_ex draws no nonce of its own, so it signs with the
    // same k as P384SignDigestWithNonce.
    ECDSA_SIG* sig = ECDSA_do_sign_ex(digest.data(), static_cast<int>(digest.size()), kinv, r, key);
    ASSERT_NE(sig, nullptr);
    const BIGNUM* libR = nullptr;
    const BIGNUM* libS = nullptr;
    ECDSA_SIG_get0(sig, &libR, &libS);
    // Both halves are padded to 48 bytes, the form the wrapper returns, so a value with leading
    // zero bytes still compares equal.
    Bytes expectedR(48), expectedS(48);
    BN_bn2binpad(libR, expectedR.data(), 48);
    BN_bn2binpad(libS, expectedS.data(), 48);
    ECDSA_SIG_free(sig);
    BN_free(r);
    BN_free(kinv);
    BN_clear_free(bnD);
    EC_KEY_free(key);
#pragma GCC diagnostic pop
    EXPECT_EQ(ours->r, expectedR);
    EXPECT_EQ(ours->s, expectedS);

    // The signature is also checked by OpenSSL's DER digest-verify and by the wrapper's own
    // verifier.
    const std::string q = P384PointText(*P384MultiplyBase(d));
    EXPECT_TRUE(test::ReferenceVerify(q, message, ToHex(ours->r), ToHex(ours->s)));
    EXPECT_TRUE(P384VerifyDigest(*P384MultiplyBase(d), digest, *ours));
}

TEST(Ecdsa, RandomNonceSignaturesVerifyAndDiffer) {
    const Bytes d = Scalar(Sha384Hex("signing key"));
    const auto q = P384MultiplyBase(d);
    const std::string message = "record text|";
    const auto one = P384SignDigest(d, Sha384(message));
    const auto two = P384SignDigest(d, Sha384(message));
    ASSERT_TRUE(one && two);
    // Two signatures of one digest differ in r only if each drew a fresh nonce.
    EXPECT_NE(one->r, two->r);
    EXPECT_TRUE(test::ReferenceVerify(P384PointText(*q), message, ToHex(one->r), ToHex(one->s)));
    EXPECT_TRUE(test::ReferenceVerify(P384PointText(*q), message, ToHex(two->r), ToHex(two->s)));
}

TEST(Ecdsa, VerificationRejectsTampering) {
    const Bytes d = Scalar(Sha384Hex("signing key"));
    const auto q = *P384MultiplyBase(d);
    const Bytes digest = Sha384("signed text|");
    const auto sig = *P384SignDigest(d, digest);
    ASSERT_TRUE(P384VerifyDigest(q, digest, sig));

    // Each change alone must break verification: one bit of s, one bit of the digest, or the key
    // made from scalar 2.
    EcdsaSignature badS = sig;
    badS.s.back() ^= 0x01;
    Bytes otherDigest = digest;
    otherDigest.front() ^= 0x01;
    const auto otherKey = *P384MultiplyBase(Scalar("2"));
    EXPECT_FALSE(P384VerifyDigest(q, digest, badS));
    EXPECT_FALSE(P384VerifyDigest(q, otherDigest, sig));
    EXPECT_FALSE(P384VerifyDigest(otherKey, digest, sig));
    // An r at or above n is refused.
    EXPECT_FALSE(P384VerifyDigest(q, digest, EcdsaSignature{Bytes(48, 0xFF), sig.s}));
}

}  // namespace
}  // namespace zub6
