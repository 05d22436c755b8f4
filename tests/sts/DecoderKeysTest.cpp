// Decoder key derivation against the known answers of tests/data/kat/ (the STS compliance vectors and
// values computed outside this code), and the legacy selection rule.
#include <gtest/gtest.h>

#include "sts/DecoderKeys.h"
#include "sts/Sta.h"
#include "support/KatFile.h"

namespace zub6::sts {
namespace {

// The meter number shared by the KT 3 cases of the legacy rule.
constexpr const char* kMeter = "00727000000000009";

// The control block is built from the key type, SGC, tariff and KRN fields of a known-answer
// vector.
std::string Control(const test::KatVector& v) {
    return ControlBlockText(v.Text("KeyType"), v.Text("Sgc"), v.Text("Tariff"), v.Text("Krn"));
}

TEST(DecoderKeys, Dkga02KnownAnswers) {
    for (const auto& v : test::ReadKatFile("dkga02.txt"))
        EXPECT_EQ(DeriveDkga02(v.Text("Meter"), Control(v), v.Text("VendingKey")), v.Text("DecoderKey")) << v.where;
}

TEST(DecoderKeys, Dkga04KnownAnswers) {
    for (const auto& v : test::ReadKatFile("dkga04.txt")) {
        // Any value other than "STA" selects MISTY1.
        const Algorithm algorithm = v.Text("Algorithm") == "STA" ? Algorithm::Sta : Algorithm::Misty1;
        EXPECT_EQ(DeriveDkga04(v.Text("Meter"), Control(v), v.Text("VendingKey"), v.Text("BaseDate"), algorithm),
                  v.Text("DecoderKey"))
            << v.where;
    }
}

// The second vector is required to be an STA vector. The width is given in bytes and the result in
// hex characters, so 16 bytes gives 32 characters, and the first 16 of them must equal the default
// key.
TEST(DecoderKeys, Dkga04WideCutStartsWithTheEightByteKey) {
    // A 16-byte cut of the "07" derivation starts with the 8-byte key.
    const auto v = test::ReadKatFile("dkga04.txt").at(1);
    ASSERT_EQ(v.Text("Algorithm"), "STA");
    const auto wide =
        DeriveDkga04(v.Text("Meter"), Control(v), v.Text("VendingKey"), v.Text("BaseDate"), Algorithm::Sta, 16);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), 32u);
    EXPECT_EQ(wide->substr(0, 16), v.Text("DecoderKey"));
}

TEST(DecoderKeys, LegacyKnownAnswers) {
    for (const auto& v : test::ReadKatFile("dkga_legacy.txt"))
        EXPECT_EQ(DeriveLegacy(v.Text("Meter"), Control(v), v.Text("VendingKey")), v.Text("DecoderKey")) << v.where;
}

TEST(DecoderKeys, DerivedKeyEncryptsTheComplianceBlock) {
    // The first DKGA02 vector gives the key of the STA vector, which then encrypts its block.
    const auto dk = test::ReadKatFile("dkga02.txt").front();
    const auto sta = test::ReadKatFile("sta.txt").front();
    const auto key = DeriveDkga02(dk.Text("Meter"), Control(dk), dk.Text("VendingKey"));
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, sta.Text("Key"));
    const auto cipher = TokenCipher::Make(Algorithm::Sta, *key);
    ASSERT_TRUE(cipher);
    // The derived key is hex text, and the plain and cipher blocks are parsed from hex into 64-bit
    // values.
    EXPECT_EQ(cipher->Encrypt(std::stoull(sta.Text("Plain"), nullptr, 16)),
              std::stoull(sta.Text("Cipher"), nullptr, 16));
}

// The rule answers 0, 1 or 2. In these cases, 1 comes only with KT 1 or 2, KRN 1, STA, issuer
// 00727 and a DRN between 6990000010 and 7020999999 or equal to 1090000000. The answer 2 comes
// only with KT 3 and one of the listed SGCs.
TEST(DecoderKeys, LegacySelectionRule) {
    struct Case {
        const char* meter;
        const char* kt;
        const char* sgc;
        const char* krn;
        Algorithm algorithm;
        int expected;
    };
    const Case cases[] = {
        {"00727010900000005", "1", "123456", "1", Algorithm::Sta, 1},     // DRN 1090000000
        {"00727010900000005", "1", "123456", "2", Algorithm::Sta, 0},     // KRN 2
        {"00727010900000005", "1", "123456", "1", Algorithm::Misty1, 0},  // not STA
        {"00728010900000005", "1", "123456", "1", Algorithm::Sta, 0},     // other issuer
        {"00727069900000090", "2", "123456", "1", Algorithm::Sta, 0},     // DRN 6990000009
        {"00727069900000100", "2", "123456", "1", Algorithm::Sta, 1},     // DRN 6990000010
        {"00727070209999990", "2", "123456", "1", Algorithm::Sta, 1},     // DRN 7020999999
        {"00727070210000000", "2", "123456", "1", Algorithm::Sta, 0},     // DRN 7021000000
        {"00727010900000005", "0", "123456", "1", Algorithm::Sta, 0},     // KT 0
        {kMeter, "3", "990405", "1", Algorithm::Sta, 2},
        {kMeter, "3", "990400", "1", Algorithm::Sta, 2},
        {kMeter, "3", "100702", "1", Algorithm::Sta, 2},
        {kMeter, "3", "990406", "1", Algorithm::Sta, 0},
        {"00727010900000005", "3", "990406", "1", Algorithm::Sta, 0},  // DRN rule needs KT 1 or 2
    };
    // Every case uses tariff "01", so only the meter, KT, SGC, KRN and algorithm vary.
    for (const auto& c : cases)
        EXPECT_EQ(IsLegacyMeter(c.meter, ControlBlockText(c.kt, c.sgc, "01", c.krn), c.algorithm), c.expected)
            << c.meter << " KT" << c.kt << " SGC" << c.sgc << " KRN" << c.krn;
}

// The legacy rule is tried first. Otherwise the DKGA number picks the derivation, and 3 has none.
TEST(DecoderKeys, SelectionOrderAndRefusals) {
    const std::string vk = "ABABABABABABABAB949494949494949401234567";
    const std::string legacyMeter = "00727010900000005";
    const std::string krn1 = ControlBlockText("1", "123456", "01", "1");
    const std::string krn2 = ControlBlockText("1", "123456", "01", "2");
    // The legacy rule overrides DKGA 4; with KRN 2 the DKGA rule takes over.
    EXPECT_EQ(SelectDecoderKey(legacyMeter, krn1, {vk, "2014", 4}, Algorithm::Sta),
              DeriveLegacy(legacyMeter, krn1, vk));
    EXPECT_EQ(SelectDecoderKey(legacyMeter, krn2, {vk, "2014", 4}, Algorithm::Sta),
              DeriveDkga04(legacyMeter, krn2, vk, "2014", Algorithm::Sta));
    EXPECT_EQ(SelectDecoderKey(legacyMeter, krn2, {vk, "2014", 2}, Algorithm::Sta),
              DeriveDkga02(legacyMeter, krn2, vk));
    EXPECT_NE(DeriveLegacy(legacyMeter, krn1, vk), DeriveDkga02(legacyMeter, krn1, vk));
    // No rule, or key material that is not hex or too short: no key.
    EXPECT_FALSE(SelectDecoderKey(legacyMeter, krn2, {vk, "2014", 3}, Algorithm::Sta));
    EXPECT_FALSE(SelectDecoderKey(legacyMeter, krn2, {"ABABABABABABABAG", "2014", 2}, Algorithm::Sta));
    EXPECT_FALSE(SelectDecoderKey(legacyMeter, krn2, {"ABAB", "2014", 2}, Algorithm::Sta));
    EXPECT_FALSE(SelectDecoderKey(legacyMeter, krn2, {"XYZ", "2014", 4}, Algorithm::Sta));
    // An SGC of five digits gives empty control block text.
    EXPECT_EQ(ControlBlockText("1", "12345", "01", "1"), "");
}

}  // namespace
}  // namespace zub6::sts
