// The deterministic factory identity: the header holds exactly what the generator computes, and every
// value verifies by an independent path (OpenSSL directly: key import with pairwise check, SHA-384,
// CRC-16/MODBUS, ECDSA digest-verify on DER).
#include <gtest/gtest.h>

#include "core/Hex.h"
#include "identity/FactoryIdentityValues.h"
#include "identity/IdentityChecks.h"
#include "identity/OpenSslReference.h"
#include "store/FactoryIdentity.h"

namespace zub6 {
namespace {

// Recomputes the whole identity and compares it with the constants compiled into the header, so
// editing one without the other fails here.
TEST(FactoryIdentity, HeaderHoldsTheGeneratedValues) {
    const auto v = test::ComputeFactoryIdentity();
    const struct {
        const char* name;
        std::string_view header;
        // A reference into v, which lives for the whole test.
        const std::string& generated;
    } constants[] = {
        {"kManufacturerPrivate", factory::kManufacturerPrivate, v.manufacturerPrivate},
        {"kManufacturerNonce", factory::kManufacturerNonce, v.manufacturerNonce},
        {"kManufacturerPkid", factory::kManufacturerPkid, v.manufacturerPkid},
        {"kManufacturerQ", factory::kManufacturerQ, v.manufacturerQ},
        {"kManufacturerRecord", factory::kManufacturerRecord, v.manufacturerRecord},
        {"kModulePrivate", factory::kModulePrivate, v.modulePrivate},
        {"kModuleNonce", factory::kModuleNonce, v.moduleNonce},
        {"kModuleIdentity", factory::kModuleIdentity, v.moduleIdentity},
        {"kModuleQ", factory::kModuleQ, v.moduleQ},
        {"kModuleRecord", factory::kModuleRecord, v.moduleRecord},
        {"kRequestEphemeralPrivate", factory::kRequestEphemeralPrivate, v.requestEphemeralPrivate},
        {"kVk1Nonce", factory::kVk1Nonce, v.vk1Nonce},
        {"kVk2Nonce", factory::kVk2Nonce, v.vk2Nonce},
        {"kVkNonce", factory::kVkNonce, v.vkNonce},
        {"kVk2KeyLabel", factory::kVk2KeyLabel, v.vk2KeyLabel},
    };
    for (const auto& c : constants) {
        EXPECT_EQ(c.header, c.generated) << c.name << " differs: regenerate with zub6_factory_identity";
    }
}

// Each value is checked for width and upper-case hex: 96 digits for a 48-byte scalar, 194 for a
// point text, and 24 for the 12-byte nonces.
TEST(FactoryIdentity, ValuesHaveTheirStoredForms) {
    const struct {
        std::string_view value;
        std::size_t digits;
    } hexValues[] = {
        {factory::kManufacturerPrivate, 96},
        {factory::kManufacturerNonce, 96},
        {factory::kModulePrivate, 96},
        {factory::kModuleNonce, 96},
        {factory::kRequestEphemeralPrivate, 96},
        {factory::kManufacturerQ, 194},
        {factory::kModuleQ, 194},
        {factory::kVk1Nonce, 24},
        {factory::kVk2Nonce, 24},
        {factory::kVkNonce, 24},
    };
    for (const auto& h : hexValues) {
        EXPECT_EQ(h.value.size(), h.digits) << h.value;
        EXPECT_TRUE(IsUpperHexText(h.value)) << h.value;
        // A scalar whose text begins with 00 would carry a leading zero byte, which the stored
        // form does not allow.
        if (h.digits == 96) {
            EXPECT_NE(h.value.substr(0, 2), "00") << "a scalar is stored without leading zero bytes";
        }
    }
    EXPECT_EQ(factory::kVk2KeyLabel.size(), 9u);
}

TEST(FactoryIdentity, VerifiesIndependently) {
    const std::string manufacturerQ = test::ReferencePublicKeyText(factory::kManufacturerPrivate);
    const std::string moduleQ = test::ReferencePublicKeyText(factory::kModulePrivate);
    EXPECT_EQ(factory::kManufacturerQ, manufacturerQ);
    EXPECT_EQ(factory::kModuleQ, moduleQ);
    test::ReferencePublicKeyText(factory::kRequestEphemeralPrivate);  // throws unless a valid scalar

    // An empty text from the checks means no problem was found.
    EXPECT_EQ(test::IdentityStringProblem(factory::kManufacturerPkid, manufacturerQ), "");
    EXPECT_EQ(test::IdentityStringProblem(factory::kModuleIdentity, moduleQ), "");
    EXPECT_TRUE(factory::kManufacturerPkid.starts_with("SMMAN.1:Doviz:A:20180115T140000Z:"));
    EXPECT_TRUE(factory::kModuleIdentity.starts_with("SMID.1:Doviz:06000001:20180120T090000Z:"));

    // A record has seven fields separated by '|'. The first five are the kind, the subject, the
    // public key, the expiry and the signer.
    const auto manufacturer = test::SplitAt(factory::kManufacturerRecord, '|');
    ASSERT_EQ(manufacturer.size(), 7u);
    EXPECT_EQ(manufacturer[0], "PK.ECDSA.1");
    EXPECT_EQ(manufacturer[1], factory::kManufacturerPkid);
    EXPECT_EQ(manufacturer[2], manufacturerQ);
    EXPECT_EQ(manufacturer[3], "20210115T140000Z");
    EXPECT_EQ(manufacturer[4], factory::kManufacturerPkid);
    EXPECT_EQ(test::RecordProblem(factory::kManufacturerRecord, manufacturerQ), "");

    const auto module = test::SplitAt(factory::kModuleRecord, '|');
    ASSERT_EQ(module.size(), 7u);
    EXPECT_EQ(module[0], "PK.ECDH.1");
    EXPECT_EQ(module[1], factory::kModuleIdentity);
    EXPECT_EQ(module[2], moduleQ);
    // The module record carries the far-off expiry and names the manufacturer as its signer.
    EXPECT_EQ(module[3], "99991231T115959Z");
    EXPECT_EQ(module[4], factory::kManufacturerPkid);
    // Both the module record and the manufacturer record verify under the manufacturer's key.
    EXPECT_EQ(test::RecordProblem(factory::kModuleRecord, manufacturerQ), "");
    // Signed by the manufacturer, not by the module's own key.
    EXPECT_NE(test::RecordProblem(factory::kModuleRecord, moduleQ), "");
}

// Each entry changes one character in one field of the module record, and every such change must
// make the record fail against the manufacturer's key.
TEST(FactoryIdentity, TamperingIsDetected) {
    const std::string record(factory::kModuleRecord);
    const std::string manufacturerQ(factory::kManufacturerQ);
    const auto flipAt = [&](std::size_t at) {
        std::string t = record;
        // 'A' becomes 'B' and any other character becomes 'A', so the character always changes.
        t[at] = t[at] == 'A' ? 'B' : 'A';
        return t;
    };
    // The expiry edit replaces the first digit of 99991231 with 2. The signer edit lands 20
    // characters into the first "SMMAN.1", which is the signer field.
    const std::size_t expiryAt = record.find("99991231");
    const std::size_t signerAt = record.find("SMMAN.1");
    // The last '|' at or before six characters from the end closes the signature field, so 20
    // characters before it lies inside the signature.
    const std::size_t signatureAt = record.rfind('|', record.size() - 6) - 20;
    const struct {
        const char* what;
        std::string text;
    } tampered[] = {
        {"expiry", record.substr(0, expiryAt) + "2" + record.substr(expiryAt + 1)},
        {"public key", flipAt(record.find("|04") + 10)},
        {"identity", flipAt(record.find(":06000001") - 2)},
        {"signer", flipAt(signerAt + 20)},
        {"signature", flipAt(signatureAt)},
        {"check value", flipAt(record.size() - 1)},
    };
    for (const auto& t : tampered) {
        // Makes sure each edit really changed the text, so a failure below points at detection
        // rather than at an edit that did nothing.
        ASSERT_NE(t.text, record) << t.what;
        EXPECT_NE(test::RecordProblem(t.text, manufacturerQ), "") << t.what;
    }
    std::string identity(factory::kModuleIdentity);
    // The last character of the identity string is toggled between 0 and 1, and the string must
    // then no longer match the module key.
    identity[identity.size() - 1] = identity.back() == '0' ? '1' : '0';
    EXPECT_NE(test::IdentityStringProblem(identity, factory::kModuleQ), "");
}

}  // namespace
}  // namespace zub6
