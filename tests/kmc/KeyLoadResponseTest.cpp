// "SM?KR": the response check in its order, the options that relax it, and what acceptance does to the
// slot and the registers in the two module types.
#include <filesystem>
#include <functional>

#include "KeyLoadFixture.h"
#include "core/ComponentNames.h"
#include "kmc/KeyCommands.h"
#include "kmc/KeyLoadResponse.h"
#include "store/IniFile.h"
#include "store/Registers.h"

namespace zub6::test {
namespace {

std::string Reply(std::string_view errorText) { return "SM!KR" + std::string(errorText.substr(2)) + "~"; }

class ResponseTest : public KeyLoadTest {
public:
    ResponseTest() { session = AcceptedSession(SendKmcRecord()); }
    std::string Send(const std::string& response) { return Run(KeyLoadResponseCommand, "SM?KRP" + response + "~"); }
    kmcsim::Session session;
};

TEST_F(ResponseTest, AcceptedInVendingModeErasesEveryRegister) {
    const std::string response = kmcsim::BuildResponse(session);
    EXPECT_EQ(Send(response), "SM!KR00PMORV-TEST-KMC~");
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "PENDING");
    EXPECT_EQ(m.panel.PaneText(component::VKLoadRESPLoad), response);
    for (int n = 1; n <= 13; ++n) EXPECT_EQ(Register(n, "VK"), "NULL") << n;
    EXPECT_EQ(Run(QueryKekSlotCommand, "SM?KQPMORV-TEST-KMC~"),
              "SM!KQ00PPENDING~PMORV-TEST-KMC~P20180125T150000Z~H" +
                  Identity("VKLOADREQ_KEYS", "VKLOADREQ_FingerprintKMC") + "~P20180125T150000Z~H" +
                  Identity("VKLOADREQ_KEYS", "VKLOADREQ_FingerprintKMC") + "~");
}

// The register file cannot be rewritten (its temporary name is a folder, which stops root too).
TEST_F(ResponseTest, AcceptedResponseWhoseErasureFailsIsNotReportedDone) {
    const auto blocker = m.dir.path() / ".ZUB6.INI.tmp";
    std::filesystem::create_directory(blocker);
    EXPECT_EQ(Send(kmcsim::BuildResponse(session)), "GL!ER21");
    EXPECT_NE(Register(1, "VK"), "NULL");
    EXPECT_EQ(m.panel.logView.Cell(1, 3), "Key load response failed - registers not erased");
}

TEST_F(ResponseTest, AcceptedInManufacturingModeKeepsTheRegisters) {
    m.panel.options.moduleType = ModuleType::Manufacturing;
    EXPECT_EQ(Send(kmcsim::BuildResponse(session)), "SM!KR00PMORV-TEST-KMC~");
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "PENDING");
    for (int n = 1; n <= 13; ++n) EXPECT_NE(Register(n, "VK"), "NULL") << n;
}

TEST_F(ResponseTest, CheckValueAndSecondFieldAreNotExamined) {
    std::string response = kmcsim::BuildResponse(session);
    response.replace(response.size() - 4, 4, "ZZZZ");
    response.replace(14, response.find('|', 14) - 14, "anything at all");
    EXPECT_EQ(Send(response), "SM!KR00PMORV-TEST-KMC~");
    // The same response can be checked again: the check changes no key load value.
    EXPECT_EQ(Send(response), "SM!KR00PMORV-TEST-KMC~");
}

TEST_F(ResponseTest, AllowInvalidTimeStampSkipsTvpAndAge) {
    m.panel.options.allowInvalidTimeStamp = true;
    kmcsim::Session old = session;
    old.tvp = "19990101T000000Z";
    std::string response = kmcsim::BuildResponse(old);
    // The tag must still be the one the module expects: that of the real session.
    const std::string tag = kmcsim::BuildResponse(session);
    response = "VKLOAD.RESP.1|" + old.idKmc + "|" + old.idSm + "|19990101T000000Z|" +
               tag.substr(tag.rfind('|', tag.size() - 6) + 1, 48) + "|0000";
    EXPECT_EQ(Send(response), "SM!KR00PMORV-TEST-KMC~");
    m.panel.options.allowInvalidTimeStamp = false;
    EXPECT_EQ(Send(response), Reply(keyload::kWrongTvp));
}

TEST_F(KeyLoadTest, SessionAgeCountsWholeDaysFromTheRequest) {
    SwitchToEphemeral();
    const std::string response = kmcsim::BuildResponse(AcceptedSession(SendKmcRecord()));
    auto send = [&] { return Run(KeyLoadResponseCommand, "SM?KRP" + response + "~"); };
    m.clock.Advance(61 * 86400 - 1);  // 60 whole days
    EXPECT_EQ(send(), "SM!KR00PMORV-TEST-KMC~");
    m.clock.Advance(1);
    EXPECT_EQ(send(), Reply(keyload::kSessionTimeout));
    m.clock.Advance(-2 * 61 * 86400);  // as far before the request: the distance counts either way
    EXPECT_EQ(send(), Reply(keyload::kSessionTimeout));
}

TEST_F(KeyLoadTest, ResponseIsCheckedInTheCurrentIdentityFile) {
    const std::string response = kmcsim::BuildResponse(AcceptedSession(SendKmcRecord()));
    SwitchToEphemeral();  // the ephemeral file holds no request yet
    EXPECT_EQ(Run(KeyLoadResponseCommand, "SM?KRP" + response + "~"), Reply(keyload::kNoKmcId));
    m.panel.options.deterministic = true;
    EXPECT_EQ(Run(KeyLoadResponseCommand, "SM?KRP" + response + "~"), "SM!KR00PMORV-TEST-KMC~");
}

struct ResponseRefusal {
    const char* name;
    // Test names and failure messages show the case's name, not its bytes.
    friend void PrintTo(const ResponseRefusal& c, std::ostream* os) { *os << c.name; }
    // Changes the response fields (type, field 1, destination, TVP, tag, check value) or the files.
    std::function<void(ResponseTest&, std::vector<std::string>& fields)> setup;
    std::string_view text;
};

class ResponseRefusalTest : public ResponseTest, public ::testing::WithParamInterface<ResponseRefusal> {};

TEST_P(ResponseRefusalTest, RepliesWithTheTextAndChangesNothing) {
    std::vector<std::string> fields;
    const std::string good = kmcsim::BuildResponse(session);
    for (std::size_t start = 0;;) {
        const std::size_t bar = good.find('|', start);
        fields.push_back(good.substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    GetParam().setup(*this, fields);
    std::string response;
    for (std::size_t i = 0; i < fields.size(); ++i) response += (i ? "|" : "") + fields[i];

    EXPECT_EQ(Send(response), Reply(GetParam().text));
    EXPECT_EQ(m.panel.PaneText(component::VKLoadRESPLoad), response);
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "PENDING");  // as the request left it
    EXPECT_EQ(Register(1, "VK"), "5D5D5D5D5D5D5D5D3C3C3C3C3C3C3C3C9E8D7C6B");
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ResponseRefusalTest,
    ::testing::Values(
        ResponseRefusal{"OtherRecordType", [](auto&, auto& f) { f[0] = "VKLOAD.RESP.2"; }, keyload::kBadHeader},
        ResponseRefusal{"LowerCaseRecordType", [](auto&, auto& f) { f[0] = "vkload.resp.1"; }, keyload::kBadHeader},
        ResponseRefusal{"Empty", [](auto&, auto& f) { f = {""}; }, keyload::kBadHeader},
        ResponseRefusal{"NoKmcOfTheRequest", [](auto& x, auto&) { x.SetIdentity("KMC_ECDH", "KMC_ECDH_IDKMC", ""); },
                        keyload::kNoKmcId},
        ResponseRefusal{
            "FingerprintOfAnotherKmc",
            [](auto& x, auto&) { x.SetIdentity("VKLOADREQ_KEYS", "VKLOADREQ_FingerprintKMC", "0123456789ABCDEF"); },
            keyload::kFingerprintError},
        ResponseRefusal{"OtherTvp", [](auto&, auto& f) { f[3] = "20180125T150001Z"; }, keyload::kWrongTvp},
        ResponseRefusal{"ForAnotherModule",
                        [](auto&, auto& f) { f[2] = "SMID.1:Doviz:06000002:20180120T090000Z:0123456789ABCDEF:0000"; },
                        keyload::kWrongDestination},
        ResponseRefusal{"WrongTag", [](auto&, auto& f) { f[4][47] = f[4][47] == '0' ? '1' : '0'; },
                        keyload::kMacTagError},
        ResponseRefusal{"LowerCaseTag", [](auto&, auto& f) { f[4] = Lower(f[4]); }, keyload::kMacTagError},
        // Without a field after it the tag loses its last digit.
        ResponseRefusal{"NoCheckValueField", [](auto&, auto& f) { f.pop_back(); }, keyload::kMacTagError},
        ResponseRefusal{"CutAfterTvp", [](auto&, auto& f) { f.resize(4), f.push_back(""); }, keyload::kMacTagError},
        ResponseRefusal{"CutAfterDestination", [](auto&, auto& f) { f.resize(3); }, keyload::kWrongTvp}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(KeyLoadTest, NoRequestYetMeansNoTagToMatch) {
    // A fresh ephemeral file has no expected tag: a response carrying the absence marker must not pass.
    SwitchToEphemeral();
    SetIdentity("KMC_ECDH", "KMC_ECDH_IDKMC", kmc.Identity());
    SetIdentity("VKLOADREQ_KEYS", "VKLOADREQ_FingerprintKMC", kmc.Identity().substr(kmc.Identity().size() - 21, 16));
    SetIdentity("VKLOADREQ_KEYS", "VKLOADREQ_TVP_KMC", "20250131T142530Z");
    const std::string response =
        "VKLOAD.RESP.1|x|" + Identity("HSM_ECDH", "HSM_ECDH_ID_SM") + "|20250131T142530Z|NULL|0000";
    EXPECT_EQ(Run(KeyLoadResponseCommand, "SM?KRP" + response + "~"), Reply(keyload::kMacTagError));
}

}  // namespace
}  // namespace zub6::test
