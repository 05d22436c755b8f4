// The key load's elliptic-curve checks, ECDH and unwrap, each against a second computation made
// directly on OpenSSL by the KMC simulator's code.
#include <gtest/gtest.h>

#include "KmcCrypto.h"
#include "identity/Aes192Ccm.h"
#include "kmc/KeyAgreement.h"
#include "store/FactoryIdentity.h"

namespace zub6 {
namespace {

namespace sim = kmcsim;

// The module's factory public point and private scalar, copied into strings so that tests can cut,
// change the case of, or append to them.
std::string ModuleQ() { return std::string(factory::kModuleQ); }
std::string ModuleD() { return std::string(factory::kModulePrivate); }

// Changes case one character at a time. The cast through unsigned char keeps std::tolower defined
// for bytes above 127. Lower and Upper show which inputs are accepted in either case.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// One public-key text and whether ValidPublicKey must accept it. The lambda passed to
// INSTANTIATE_TEST_SUITE_P also uses name as the generated test name.
struct KeyCase {
    const char* name;
    // Test names and failure messages show the case's name, not its bytes.
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
    std::string key;
    bool valid;
};

class ValidatePublicKeyTest : public ::testing::TestWithParam<KeyCase> {};

// An accepted point printed back by P384PointText must equal the input, upper-cased, from the
// third character on. The two-character prefix is not examined and lower-case hex converts, so
// only the comparison is upper-cased.
TEST_P(ValidatePublicKeyTest, FullCheck) {
    const auto point = ValidPublicKey(GetParam().key);
    EXPECT_EQ(point.has_value(), GetParam().valid);
    if (point) {
        EXPECT_EQ(P384PointText(*point).substr(2), Upper(GetParam().key).substr(2)) << "the point read";
    }
}

// Changes only the last character, to digit, or to the next character if it already is digit. The
// result therefore always differs from the input: a key ending in '1' asked for '1' ends in '2'.
std::string WithLastDigit(std::string key, char digit) {
    key.back() = key.back() == digit ? static_cast<char>(digit + 1) : digit;
    return key;
}

// A full key is 194 characters: "04" and 192 digits, as AllZero shows. Short drops the last one
// and NonHex replaces the 101st. CoordinateOutsideField keeps ModuleQ from index 98, so 2 + 96
// characters of X come before the original Y.
INSTANTIATE_TEST_SUITE_P(
    Keys, ValidatePublicKeyTest,
    ::testing::Values(KeyCase{"ModuleKey", ModuleQ(), true},
                      // The leading "04" is not examined; hex of either case converts.
                      KeyCase{"PrefixNotExamined", "XX" + ModuleQ().substr(2), true},
                      KeyCase{"LowerCaseHex", Lower(ModuleQ()), true},
                      KeyCase{"NotOnCurve", WithLastDigit(ModuleQ(), '1'), false},
                      KeyCase{"Short", ModuleQ().substr(0, 193), false}, KeyCase{"Empty", "", false},
                      KeyCase{"NonHex", ModuleQ().substr(0, 100) + "G" + ModuleQ().substr(101), false},
                      KeyCase{"AllZero", "04" + std::string(192, '0'), false},
                      // X equal to the field prime: outside the field.
                      KeyCase{"CoordinateOutsideField",
                              "04FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF00000000000000"
                              "00FFFFFFFF" +
                                  ModuleQ().substr(98),
                              false}),
    [](const auto& c) { return std::string(c.param.name); });

// A pair matches only when the public text equals, character for character, what the scalar
// yields. A lower-case Q naming the same point fails, while the scalar converts from either case.
// Another key's scalar, trailing non-hex, an empty text and "0" are all refused.
TEST(KeyPairMatchesTest, ExactUpperCaseTextOnly) {
    EXPECT_TRUE(KeyPairMatches(ModuleQ(), ModuleD()));
    EXPECT_TRUE(KeyPairMatches(ModuleQ(), Lower(ModuleD())));  // the scalar converts from either case
    EXPECT_FALSE(KeyPairMatches(Lower(ModuleQ()), ModuleD()));
    EXPECT_FALSE(KeyPairMatches(ModuleQ(), std::string(factory::kManufacturerPrivate)));
    EXPECT_FALSE(KeyPairMatches(ModuleQ(), ModuleD() + "Z"));
    EXPECT_FALSE(KeyPairMatches(ModuleQ(), ""));
    EXPECT_FALSE(KeyPairMatches(ModuleQ(), "0"));
}

// value() throws if the hex does not convert. A bad scalar text then stops the test instead of
// passing empty bytes on.
Bytes Scalar(std::string_view hex) { return P384PrivateScalarFromHex(hex).value(); }

// The KMC side reaches the same Z using only its own scalar and the module's two public points. A
// single mismatch in order or in either half fails the comparison.
TEST(SharedSecretZTest, AgreesWithTheOtherSide) {
    const std::string kmcD = sim::NewScalar();
    const P384Point kmcQ = ValidPublicKey(sim::PublicPoint(kmcD)).value();
    const std::string ephemeralD = sim::NewScalar();
    const auto z = SharedSecretZ(Scalar(ephemeralD), Scalar(ModuleD()), kmcQ);
    ASSERT_TRUE(z.has_value());
    // The ephemeral secret first, then the static one, each as the KMC computes it with its own scalar.
    EXPECT_EQ(sim::Hex(*z), sim::Hex(sim::SharedSecret(kmcD, sim::PublicPoint(ephemeralD))) +
                                sim::Hex(sim::SharedSecret(kmcD, ModuleQ())));
}

// Each input must make SharedSecretZ return nothing: a point whose Y has its lowest bit flipped
// off the curve, an empty ephemeral scalar, an empty static scalar, and a full-length scalar of
// zeros.
TEST(SharedSecretZTest, EmptyWhenEitherSecretFails) {
    const P384Point kmcQ = ValidPublicKey(sim::PublicPoint(sim::NewScalar())).value();
    P384Point offCurve = kmcQ;
    offCurve.y.back() ^= 1;
    const Bytes d = Scalar(ModuleD());
    EXPECT_FALSE(SharedSecretZ(d, d, offCurve).has_value());
    EXPECT_FALSE(SharedSecretZ(Bytes{}, d, kmcQ).has_value());
    EXPECT_FALSE(SharedSecretZ(d, Bytes{}, kmcQ).has_value());
    EXPECT_FALSE(SharedSecretZ(d, Bytes(kP384Bytes, 0), kmcQ).has_value());
}

// A 24-byte key, a 12-byte nonce and a 20-byte key are wrapped by the simulator. wrapped is the
// ciphertext followed by a 16-byte tag, and Params splits it back at that point.
class Aes192CcmDecryptTest : public ::testing::Test {
protected:
    Bytes kek = *FromHex("4A7C19E2B05D83F6A2C47E91D03B58F6E17A2C94B08D35E6");
    Bytes nonce = *FromHex("0102030405060708090A0B0C");
    Bytes aad = sim::Ascii("ACT20140101T000000Z;DKG04;SGN any text;");
    Bytes key = *FromHex("5D5D5D5D5D5D5D5D3C3C3C3C3C3C3C3C9E8D7C6B");
    Bytes wrapped = sim::CcmWrap(kek, nonce, aad, key);

    Aes192Ccm Params() const {
        return Aes192Ccm{kek, nonce, Bytes(wrapped.end() - 16, wrapped.end()), aad,
                         Bytes(wrapped.begin(), wrapped.end() - 16)};
    }
};

// 20 key bytes wrap to 36: the ciphertext is as long as the plaintext, and the tag adds 16.
TEST_F(Aes192CcmDecryptTest, RecoversTheKey) {
    ASSERT_EQ(wrapped.size(), key.size() + 16);
    EXPECT_EQ(Aes192CcmDecrypt(Params()), key);
}

// tamper starts each change from a fresh copy of Params, so the changes never add up. A one-bit
// flip or a length change in any field must fail verification rather than return other plaintext.
TEST_F(Aes192CcmDecryptTest, AnyChangeFailsVerification) {
    auto tamper = [&](auto change) {
        Aes192Ccm p = Params();
        change(p);
        return Aes192CcmDecrypt(p).has_value();
    };
    EXPECT_FALSE(tamper([](Aes192Ccm& p) { p.associatedData[20] ^= 1; }));
    EXPECT_FALSE(tamper([](Aes192Ccm& p) { p.tag[15] ^= 0x80; }));
    EXPECT_FALSE(tamper([](Aes192Ccm& p) { p.ciphertext[0] ^= 1; }));
    EXPECT_FALSE(tamper([](Aes192Ccm& p) { p.key[0] ^= 1; }));
    EXPECT_FALSE(tamper([](Aes192Ccm& p) { p.nonce[11] ^= 1; }));
    EXPECT_FALSE(tamper([](Aes192Ccm& p) { p.nonce.pop_back(); }));
    EXPECT_FALSE(tamper([](Aes192Ccm& p) { p.tag.pop_back(); }));
    EXPECT_FALSE(tamper([](Aes192Ccm& p) { p.key.resize(16); }));
    EXPECT_FALSE(tamper([](Aes192Ccm& p) { p.associatedData.clear(); }));
}

}  // namespace
}  // namespace zub6
