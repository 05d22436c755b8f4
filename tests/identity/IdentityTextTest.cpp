// Check value, fingerprint, record text and the signing rule, against the independent reference.
#include <gtest/gtest.h>

#include <set>

#include "identity/Digest.h"
#include "identity/IdentityChecks.h"
#include "identity/IdentityText.h"
#include "identity/OpenSslReference.h"
#include "identity/P384.h"
#include "identity/RecordCheckValue.h"
#include "support/KatFile.h"

namespace zub6 {
namespace {

// A digest serves as the test scalar; value() throws during static initialisation, before any test
// runs, if the parser refuses it.
const Bytes kKey = P384PrivateScalarFromHex(Sha384Hex("identity text test key")).value();
const std::string kPublic = P384PointText(P384MultiplyBase(kKey).value());

TEST(RecordCheckValue, Crc16Modbus) {
    for (const auto& v : test::ReadKatFile("crc16_modbus.txt")) {
        const Bytes msg = v.Bytes("Msg");
        EXPECT_EQ(RecordCheckValue(std::string(msg.begin(), msg.end())), v.Text("Check")) << v.where;
    }
    // The second text holds bytes above 0x7F, where treating char as signed would change the table
    // index.
    for (const std::string text : {"SMID.1:Doviz:06000001:20180120T090000Z:320C265FDC769D3E:", "\x80\xFF|x|"}) {
        EXPECT_EQ(RecordCheckValue(text), test::ReferenceCrc16Modbus(text)) << text;
    }
}

TEST(IdentityString, FingerprintCoversUpperCaseKeyAndTrailingColon) {
    const std::string identity = IdentityString("SMID.1", "Doviz", "06000001", "20180120T090000Z", kPublic);
    EXPECT_EQ(test::IdentityStringProblem(identity, kPublic), "");
    EXPECT_TRUE(identity.starts_with("SMID.1:Doviz:06000001:20180120T090000Z:"));

    const std::string head = "SMID.1:Doviz:06000001:20180120T090000Z:";
    std::string lower = kPublic;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string fingerprint = IdentityFingerprint("SMID.1", "Doviz", "06000001", "20180120T090000Z", kPublic);
    EXPECT_EQ(fingerprint, test::ReferenceSha384Hex(head + kPublic + ":").substr(0, 16));
    // Dropping the trailing ':' must change the fingerprint.
    EXPECT_NE(fingerprint, test::ReferenceSha384Hex(head + kPublic).substr(0, 16));
    // A lower-case key gives a different fingerprint, so the key text is hashed as given, without
    // folding case.
    EXPECT_NE(fingerprint, IdentityFingerprint("SMID.1", "Doviz", "06000001", "20180120T090000Z", lower));
}

TEST(Record, TextAndSignatureVerifyIndependently) {
    const std::string identity = IdentityString("SMID.1", "MORV", "81000006", "20250131T142530Z", kPublic);
    const std::string signedPart = RecordSignedPart(kModuleRecordType, identity, kPublic, "99991231T115959Z");
    EXPECT_EQ(signedPart, "PK.ECDH.1|" + identity + "|" + kPublic + "|99991231T115959Z|");
    // false asks for a fresh random nonce, so the empty nonce text is not used.
    const std::string signature = SignRecordText(signedPart, kKey, false, "").value_or("");
    ASSERT_EQ(signature.size(), 192u);
    const std::string record = CompleteRecord(signedPart, "SIGNER:ID", signature);
    // The last four characters are the check value; they are left out here and checked by
    // RecordProblem.
    EXPECT_EQ(record.substr(0, record.size() - 4), signedPart + "SIGNER:ID|" + signature + "|");
    EXPECT_EQ(test::RecordProblem(record, kPublic), "");
}

TEST(SignRecordText, DeterministicWithTheStoredNonce) {
    const std::string nonce = Sha384Hex("a nonce");
    const std::string one = SignRecordText("text|", kKey, true, nonce).value_or("");
    ASSERT_FALSE(one.empty());
    // The same key, text and nonce repeat the same 192 digits.
    EXPECT_EQ(SignRecordText("text|", kKey, true, nonce), one);
    // Same nonce, other text: same r, other s.
    const std::string other = SignRecordText("other text|", kKey, true, nonce).value_or("");
    // In ECDSA, r depends only on the nonce, so it repeats for other text, while s also depends on
    // the message digest.
    EXPECT_EQ(other.substr(0, 96), one.substr(0, 96));
    EXPECT_NE(other.substr(96), one.substr(96));
    EXPECT_NE(SignRecordText("text|", kKey, true, Sha384Hex("another nonce")), one);
    EXPECT_TRUE(test::ReferenceVerify(kPublic, "text|", one.substr(0, 96), one.substr(96)));

    // An empty nonce, "NULL", zero and non-hex text are all refused with nullopt instead of
    // producing a signature.
    for (const char* bad : {"", "NULL", "0", "12 34"}) {
        EXPECT_EQ(SignRecordText("text|", kKey, true, bad), std::nullopt) << '"' << bad << '"';
    }
}

TEST(SignRecordText, RandomNonceGivesFreshFullLengthSignatures) {
    std::set<std::string> seen;
    for (int i = 0; i < 6; ++i) {
        const std::string signature = SignRecordText("text|", kKey, false, "ignored").value_or("");
        ASSERT_EQ(signature.size(), 192u);
        EXPECT_TRUE(test::ReferenceVerify(kPublic, "text|", signature.substr(0, 96), signature.substr(96)));
        seen.insert(signature);
    }
    // Six distinct signatures show that each call draws a new nonce and ignores the nonce text.
    EXPECT_EQ(seen.size(), 6u);
}

TEST(SignatureText, HalvesWithoutLeadingZeroBytes) {
    Bytes r(48, 0x11);
    Bytes s(48, 0x22);
    r[0] = 0x00;
    s[0] = 0x0A;
    // Only whole zero bytes are dropped. The leading 00 of r goes, leaving 94 digits, while s
    // keeps its 0A, for 190 digits in all.
    EXPECT_EQ(SignatureText({r, s}), std::string(94, '1') + "0A" + std::string(94, '2'));
}

}  // namespace
}  // namespace zub6
