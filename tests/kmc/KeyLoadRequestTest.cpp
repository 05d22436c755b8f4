// "SM?KC": the key load request checked by the KMC's own computation, deterministic repetition, the
// KEK slot transition, and every refusal with the key load values it may and may not touch.
#include <functional>

#include "KeyLoadFixture.h"
#include "core/ComponentNames.h"
#include "identity/IdentityText.h"
#include "kmc/KekSlot.h"
#include "kmc/KeyCommands.h"
#include "kmc/KeyLoadRequest.h"
#include "store/FactoryIdentity.h"
#include "store/IniFile.h"

namespace zub6::test {
namespace {

// The key load values a request writes, in the order it writes them.
const std::vector<std::pair<std::string, std::string>> kKeyLoadValues{{"KMC_ECDH", "KMC_ECDH_IDKMC"},
                                                                      {"VKLOADREQ_KEYS", "VKLOADREQ_FingerprintKMC"},
                                                                      {"VKLOADREQ_KEYS", "VKLOADREQ_TVP_KMC"},
                                                                      {"VKLOADREQ_KEYS", "VKLOADREQ_QE"},
                                                                      {"VKLOADREQ_KEYS", "VKLOADREQ_MacKey"},
                                                                      {"VKLOADREQ_KEYS", "VKLOADREQ_KEK"},
                                                                      {"VKLOADREQ_KEYS", "VKLOADREQ_MacTagSMHex"},
                                                                      {"VKLOADREQ_KEYS", "VKLOADREQ_expMacTagKMCHex"}};

// Builds "PK.ECDH.1|identity|key|expiry|identity|00|0000", repeating the identity in the fifth
// field and ending with two fixed fields.
std::string RecordWith(const std::string& identity, const std::string& publicKey, const std::string& expiry) {
    return "PK.ECDH.1|" + identity + "|" + publicKey + "|" + expiry + "|" + identity + "|00|0000";
}

// Field k of a separated text.
std::string Field(const std::string& text, char separator, int k) {
    // start moves past k separators. For Field("a:b:c", ':', 1), start becomes 2 and the result is
    // "b". For the last field, find returns npos and substr runs to the end.
    std::size_t start = 0;
    for (int i = 0; i < k; ++i) start = text.find(separator, start) + 1;
    return text.substr(start, text.find(separator, start) - start);
}

// Switches the last digit between '1' and '2', so the key always changes. The refusal cases rely
// on that change leaving the curve.
std::string OffCurve(std::string key) {
    key.back() = key.back() == '1' ? '2' : '1';
    return key;
}

// The simulator verifies the request independently, and each stored value is compared with its own
// derivation. The fingerprint is field 4 of the colon-separated KMC identity, and the expected tag
// is field 4 of the response the simulator builds.
TEST_F(KeyLoadTest, RequestVerifiesOnTheKmcSide) {
    const std::string record = kmc.Record();
    ASSERT_GT(record.size(), 500u);  // the command reads only the first 500 characters
    const std::string reply = SendKmcRecord(record);
    const kmcsim::Session session = AcceptedSession(reply);

    // The factory slot keeps its owner and becomes PENDING.
    EXPECT_EQ(reply.rfind("SM!KC00PMORV-TEST-KMC~PVKLOAD.REQ.1|", 0), 0u) << reply;
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "PENDING");
    EXPECT_EQ(m.panel.Text(component::KEKSlotStatus), "PENDING");
    EXPECT_EQ(session.tvp, "20180125T150000Z");
    EXPECT_EQ(session.hwid, "Doviz-ZUB-1");
    EXPECT_EQ(session.fwid, "STS6-001");
    EXPECT_EQ(session.qe, kmcsim::PublicPoint(factory::kRequestEphemeralPrivate));

    // What the module keeps is what the KMC derived on its own.
    EXPECT_EQ(Identity("VKLOADREQ_KEYS", "VKLOADREQ_KEK"), kmcsim::Hex(session.kek));
    EXPECT_EQ(Identity("VKLOADREQ_KEYS", "VKLOADREQ_MacKey"), kmcsim::Hex(session.macKey));
    EXPECT_EQ(Identity("VKLOADREQ_KEYS", "VKLOADREQ_QE"), session.qe);
    EXPECT_EQ(Identity("VKLOADREQ_KEYS", "VKLOADREQ_FingerprintKMC"), Field(kmc.Identity(), ':', 4));
    EXPECT_EQ(Identity("KMC_ECDH", "KMC_ECDH_IDKMC"), kmc.Identity());
    const std::string response = kmcsim::BuildResponse(session);
    EXPECT_EQ(Identity("VKLOADREQ_KEYS", "VKLOADREQ_expMacTagKMCHex"), Field(response, '|', 4));
}

// An hour later the reply is still identical, so the deterministic request takes neither its TVP
// nor its ephemeral key from the clock.
TEST_F(KeyLoadTest, DeterministicRequestsRepeatExactly) {
    const std::string first = SendKmcRecord();
    m.clock.Advance(3600);
    EXPECT_EQ(SendKmcRecord(), first);
}

// Two back-to-back requests differ in QE and KEK. The TVP is the test clock's current time.
TEST_F(KeyLoadTest, EphemeralRequestsDifferEveryTime) {
    SwitchToEphemeral();
    const std::string first = SendKmcRecord();
    const kmcsim::Session a = AcceptedSession(first);
    const kmcsim::Session b = AcceptedSession(SendKmcRecord());
    EXPECT_NE(a.qe, b.qe);
    EXPECT_NE(a.kek, b.kek);
    EXPECT_EQ(a.tvp, "20250131T142530Z");  // now
    EXPECT_EQ(a.hwid, "MORV-ZUB-1");
    // The deterministic file was not touched.
    EXPECT_EQ(ReadIniValue(m.ctx.paths.deterministic, "VKLOADREQ_KEYS", "VKLOADREQ_QE"), "NULL");
}

// After Sanitise the slot takes the requesting KMC's name. Once it is named, a different KMC still
// gets replies under that name, and the slot ID does not change.
TEST_F(KeyLoadTest, EmptySlotTakesTheKmcName) {
    EXPECT_TRUE(Sanitise(m.ctx));
    EXPECT_EQ(SendKmcRecord().rfind("SM!KC00PTEST-KMC-7~P", 0), 0u);
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTID"), "TEST-KMC-7");
    EXPECT_EQ(m.panel.Text(component::KEKSlotIDLabel), "TEST-KMC-7");
    // Another KMC later does not take the slot over.
    kmc = *kmcsim::MakeKmcKey("", "OTHER-KMC");
    EXPECT_EQ(SendKmcRecord().rfind("SM!KC00PTEST-KMC-7~P", 0), 0u);
}

// With the clock at 20250131T142530Z, an expiry at that second passes and one a second earlier is
// refused, so the comparison includes equality.
TEST_F(KeyLoadTest, ExpiryAtThisVerySecondIsAccepted) {
    kmc.expiry = "20250131T142530Z";
    EXPECT_EQ(SendKmcRecord().rfind("SM!KC00P", 0), 0u);
    kmc.expiry = "20250131T142529Z";
    EXPECT_EQ(SendKmcRecord(), "SM!KCEEP" + std::string(keyload::kExpired));
}

// The tampered record replaces the type before the first '|' with "XX" and its last four
// characters with "0000". Deterministic replies can only be equal if neither part is read.
TEST_F(KeyLoadTest, NeitherSignatureNorCheckValueNorTypeIsExamined) {
    const std::string good = kmc.Record();
    std::string tampered = "XX" + good.substr(good.find('|'));
    tampered.replace(tampered.size() - 4, 4, "0000");
    EXPECT_EQ(SendKmcRecord(tampered), SendKmcRecord(good));
}

// setup may change the fixture, the KMC or the record before it is sent. written counts how many
// of kKeyLoadValues, from the start of the list, the refused request still changed.
struct Refusal {
    const char* name;
    // Test names and failure messages show the case's name, not its bytes.
    friend void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }
    std::function<void(KeyLoadTest&, std::string& record)> setup;
    std::string_view text;
    std::size_t written;  // how many of the key load values (in their order) the request wrote
};

class RequestRefusalTest : public KeyLoadTest, public ::testing::WithParamInterface<Refusal> {};

// All eight values are set to "OLD" first, so any other value afterwards was written by this
// request. Exactly the first written values must change. A refusal must also leave the factory
// slot ACTIVE under its owner.
TEST_P(RequestRefusalTest, RepliesWithTheTextAndStopsThere) {
    for (const auto& [section, key] : kKeyLoadValues) SetIdentity(section, key, "OLD");
    std::string record = kmc.Record();
    GetParam().setup(*this, record);

    EXPECT_EQ(SendKmcRecord(record), "SM!KCEEP" + std::string(GetParam().text));
    for (std::size_t i = 0; i < kKeyLoadValues.size(); ++i) {
        const bool written = Identity(kKeyLoadValues[i].first, kKeyLoadValues[i].second) != "OLD";
        EXPECT_EQ(written, i < GetParam().written) << kKeyLoadValues[i].second;
    }
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "ACTIVE");
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTID"), "MORV-TEST-KMC");
}

// Module identity values rewritten so that ID_SM's fingerprint fits the changed public key.
void SetModuleKey(KeyLoadTest& x, const std::string& q) {
    x.SetIdentity("HSM_ECDH", "HSM_ECDH_Q", q);
    x.SetIdentity("HSM_ECDH", "HSM_ECDH_ID_SM", IdentityString("SMID.1", "Doviz", "06000001", "20180120T090000Z", q));
}

// The written counts trace the check order. Parse failures before or inside the identity write
// nothing, and later parse and expiry failures write only the KMC identity. Fingerprint, domain
// and key checks write through the fingerprint, ephemeral faults through the TVP, and KDF faults
// through QE.
INSTANTIATE_TEST_SUITE_P(
    Texts, RequestRefusalTest,
    ::testing::Values(
        Refusal{"NoFieldSeparator", [](auto&, auto& r) { r = "PK.ECDH.1 without fields"; }, keyload::kParseError, 0},
        Refusal{"CutAfterIdentity", [](auto& x, auto& r) { r = "PK.ECDH.1|" + x.kmc.Identity() + "|"; },
                keyload::kParseError, 0},
        Refusal{"ExpiryNotATimeStamp",
                [](auto& x, auto& r) { r = RecordWith(x.kmc.Identity(), x.kmc.publicKey, "2099-12-31"); },
                keyload::kParseError, 1},
        Refusal{"IdentityWithoutColons",
                [](auto& x, auto& r) { r = RecordWith("KMCID.1", x.kmc.publicKey, x.kmc.expiry); },
                keyload::kParseError, 1},
        Refusal{"OversizedIdentity",
                [](auto& x, auto& r) {
                    // A 250-character name makes the identity oversized. written = 1 shows the
                    // identity is stored before that parse error.
                    x.kmc.name = std::string(250, 'K');
                    r = x.kmc.Record();
                },
                keyload::kParseError, 1},
        Refusal{"Expired", [](auto& x, auto& r) { x.kmc.expiry = "20250131T142529Z", r = x.kmc.Record(); },
                keyload::kExpired, 1},
        Refusal{"LowerCaseFingerprint",
                [](auto& x, auto& r) {
                    std::string id = x.kmc.Identity();
                    // at is the position just after the fourth colon, the start of the 16-digit
                    // fingerprint field. For "A:B:C:D:FP", at is 8.
                    const std::size_t at = id.find(':', id.find(':', id.find(':', id.find(':') + 1) + 1) + 1) + 1;
                    for (std::size_t i = at; i < at + 16; ++i)
                        id[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(id[i])));
                    r = RecordWith(id, x.kmc.publicKey, x.kmc.expiry);
                },
                keyload::kKmcFingerprint, 2},
        Refusal{
            "KeyOfAnotherKmc",
            [](auto& x, auto& r) { r = RecordWith(x.kmc.Identity(), kmcsim::MakeKmcKey("")->publicKey, x.kmc.expiry); },
            keyload::kKmcFingerprint, 2},
        Refusal{"ModuleIdentityAltered",
                [](auto& x, auto&) { x.SetIdentity("HSM_ECDH", "HSM_ECDH_GNT", "20180120T090001Z"); },
                keyload::kSmFingerprint, 2},
        Refusal{"ModuleKeyNotOnCurve",
                [](auto& x, auto&) { SetModuleKey(x, OffCurve(std::string(factory::kModuleQ))); }, keyload::kSmDomain,
                2},
        Refusal{"KmcKeyNotOnCurve",
                [](auto& x, auto& r) {
                    // Only the KMC point changes, so the record still parses and the fingerprint
                    // checks come first.
                    x.kmc.publicKey = OffCurve(x.kmc.publicKey);
                    r = x.kmc.Record();
                },
                keyload::kKmcKeyInvalid, 2},
        Refusal{"KmcKeyNotHex",
                [](auto& x, auto& r) {
                    // Puts a non-hex character at index 50 of the KMC key.
                    x.kmc.publicKey[50] = 'G';
                    r = x.kmc.Record();
                },
                keyload::kKmcKeyInvalid, 2},
        Refusal{
            "StoredScalarOfAnotherKey",
            [](auto& x, auto&) { x.SetIdentity("HSM_ECDH", "HSM_ECDH_d", std::string(factory::kManufacturerPrivate)); },
            keyload::kSmKeyInvalid, 2},
        Refusal{"ModuleKeyInLowerCase",
                [](auto& x, auto&) {
                    // A lower-case Q is refused as a wrong key, matching KeyPairMatches, which
                    // compares exact upper-case text.
                    std::string q(factory::kModuleQ);
                    for (char& c : q) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    SetModuleKey(x, q);
                },
                keyload::kSmKeyInvalid, 2},
        Refusal{"EphemeralScalarNotHex",
                [](auto& x, auto&) { x.SetIdentity("VKLOADRESP_KEYS", "VKLOADREQ_dE", "12XY"); },
                keyload::kEphemeralFault, 3},
        Refusal{"EphemeralScalarZero", [](auto& x, auto&) { x.SetIdentity("VKLOADRESP_KEYS", "VKLOADREQ_dE", "0"); },
                keyload::kEphemeralFault, 3},
        Refusal{"NoPrivateKeyInTheWindow", [](auto& x, auto&) { x.m.panel.SetText(component::HSM_ECDH_d, ""); },
                keyload::kKdfFault, 4},
        Refusal{"WindowKeyNotHex", [](auto& x, auto&) { x.m.panel.SetText(component::HSM_ECDH_d, "not hex"); },
                keyload::kKdfFault, 4}),
    [](const auto& c) { return std::string(c.param.name); });

// A CRLF after the 40th character of the window's scalar must still produce a request the KMC
// verifies. AcceptedSession fails the test otherwise.
TEST_F(KeyLoadTest, WindowKeyWithLineBreaksIsUsedWhole) {
    const std::string d = m.panel.Text(component::HSM_ECDH_d);
    m.panel.SetText(component::HSM_ECDH_d, d.substr(0, 40) + "\r\n" + d.substr(40));
    AcceptedSession(SendKmcRecord());
}

}  // namespace
}  // namespace zub6::test
