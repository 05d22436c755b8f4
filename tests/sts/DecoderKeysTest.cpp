// Decoder key derivation against the STS compliance vectors, the legacy selection rule, and values
// computed outside this code (the openssl command line for DES, a separate HMAC script checked against
// the compliance vectors).
#include <gtest/gtest.h>

#include "sts/DecoderKeys.h"
#include "sts/Sta.h"

namespace zub6::sts {
namespace {

constexpr const char* kMeter = "00727000000000009";

TEST(DecoderKeys, Dkga02ComplianceVectors) {
    EXPECT_EQ(DeriveDkga02(kMeter, ControlBlockText("2", "123456", "01", "1"), "ABABABABABABABAB"),
              "E653341F9D5BF36F");
    EXPECT_EQ(DeriveDkga02(kMeter, ControlBlockText("2", "123456", "02", "1"), "ABABABABABABABAB"),
              "060B8643C59A27F1");
    // Only the first 16 digits of a longer vending key take part.
    EXPECT_EQ(DeriveDkga02(kMeter, ControlBlockText("2", "123456", "01", "1"), "ABABABABABABABAB9494949494949494"),
              "E653341F9D5BF36F");
}

TEST(DecoderKeys, Dkga04ComplianceVectorsAndOutsideValues) {
    const char* vk = "ABABABABABABABAB949494949494949401234567";
    const std::string control = ControlBlockText("2", "123457", "01", "1");
    struct Case {
        const char* meter;
        const char* baseDate;
        Algorithm algorithm;
        const char* vk;
        const char* key;
    };
    const Case cases[] = {
        {kMeter, "1993", Algorithm::Misty1, vk, "F94B6ED353C3BFDB113E2D3A7EA3C41D"},
        {kMeter, "1993", Algorithm::Sta, vk, "AA4BAA8749C10D27"},
        {"12345678901234567", "2014", Algorithm::Sta, vk, "AB0558EE80C46C71"},  // empty meter item
        {"00012345678901234", "2014", Algorithm::Misty1, vk, "F8D549E7E734CCB19305D5A4B24D58A2"},  // "0" + meter
        {kMeter, "2014", Algorithm::Misty1, "ABABABABABABABAB", "AFE476E3E397389B"},  // cut to the key's 8 bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeriveDkga04(c.meter, control, c.vk, c.baseDate, c.algorithm), c.key) << c.meter << " " << c.baseDate;
    // A 16-byte cut of the "07" derivation starts with the 8-byte key.
    const auto wide = DeriveDkga04(kMeter, control, vk, "1993", Algorithm::Sta, 16);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), 32u);
    EXPECT_EQ(wide->substr(0, 16), "AA4BAA8749C10D27");
}

TEST(DecoderKeys, LegacyDerivationOutsideValue) {
    // DES(key = PAN block XOR control block, block = VK) XOR VK, computed with the openssl command line.
    EXPECT_EQ(DeriveLegacy("00727010900000005", ControlBlockText("1", "123456", "01", "1"), "ABABABABABABABAB"),
              "87DA0D40E0E88E29");
}

TEST(DecoderKeys, DerivedKeyEncryptsTheComplianceBlock) {
    const auto key = DeriveDkga02(kMeter, ControlBlockText("2", "123456", "01", "1"), "ABABABABABABABAB");
    ASSERT_TRUE(key);
    const auto cipher = TokenCipher::Make(Algorithm::Sta, *key);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->Encrypt(0x05599863000119E6ull), 0x492083C0AE7CE455ull);
}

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
    for (const auto& c : cases)
        EXPECT_EQ(IsLegacyMeter(c.meter, ControlBlockText(c.kt, c.sgc, "01", c.krn), c.algorithm), c.expected)
            << c.meter << " KT" << c.kt << " SGC" << c.sgc << " KRN" << c.krn;
}

TEST(DecoderKeys, SelectionOrderAndRefusals) {
    const std::string vk = "ABABABABABABABAB949494949494949401234567";
    const std::string legacyMeter = "00727010900000005";
    const std::string krn1 = ControlBlockText("1", "123456", "01", "1");
    const std::string krn2 = ControlBlockText("1", "123456", "01", "2");
    // The legacy rule overrides DKGA 4; with KRN 2 the DKGA rule takes over.
    EXPECT_EQ(SelectDecoderKey(legacyMeter, krn1, {vk, "2014", 4}, Algorithm::Sta), DeriveLegacy(legacyMeter, krn1, vk));
    EXPECT_EQ(SelectDecoderKey(legacyMeter, krn2, {vk, "2014", 4}, Algorithm::Sta),
              DeriveDkga04(legacyMeter, krn2, vk, "2014", Algorithm::Sta));
    EXPECT_EQ(SelectDecoderKey(legacyMeter, krn2, {vk, "2014", 2}, Algorithm::Sta), DeriveDkga02(legacyMeter, krn2, vk));
    EXPECT_NE(DeriveLegacy(legacyMeter, krn1, vk), DeriveDkga02(legacyMeter, krn1, vk));
    // No rule, or key material that is not hex or too short: no key.
    EXPECT_FALSE(SelectDecoderKey(legacyMeter, krn2, {vk, "2014", 3}, Algorithm::Sta));
    EXPECT_FALSE(SelectDecoderKey(legacyMeter, krn2, {"ABABABABABABABAG", "2014", 2}, Algorithm::Sta));
    EXPECT_FALSE(SelectDecoderKey(legacyMeter, krn2, {"ABAB", "2014", 2}, Algorithm::Sta));
    EXPECT_FALSE(SelectDecoderKey(legacyMeter, krn2, {"XYZ", "2014", 4}, Algorithm::Sta));
    EXPECT_EQ(ControlBlockText("1", "12345", "01", "1"), "");
}

}  // namespace
}  // namespace zub6::sts
