// Factory tables: fixed values only, nothing computed here. The deterministic identity comes from
// FactoryIdentity.h.
#include "store/FactoryContents.h"

#include <array>
#include <string>
#include <string_view>

#include "store/FactoryIdentity.h"
#include "store/Registers.h"

namespace zub6::factory {
namespace {

// Test vending keys.
constexpr std::string_view kK1 = "5D5D5D5D5D5D5D5D3C3C3C3C3C3C3C3C9E8D7C6B";
constexpr std::string_view kK2 = "3C3C3C3C3C3C3C3C9E8D7C6B5D5D5D5D5D5D5D5D";
constexpr std::string_view kK3 = "D5D5D5D5D5D5D5D53C3C3C3C3C3C3C3C9E8D7C6B";
constexpr std::string_view kK4 = "C3C3C3C3C3C3C3C35D5D5D5D5D5D5D5D9E8D7C6B";
constexpr std::string_view kK5 = "8F2D61C07E94B35A1D6C02E8F749A3B5C61D0E27";
constexpr std::string_view kK6 = "E1C4A7305B9D26F8C03A5E71B4D92C6F08A3E5D1";

// The check value of both test ROM keys: the first three bytes of the encryption of a zero block
// (single DES under 7070707070707070 and two-key triple DES under its doubled form agree).
constexpr std::string_view kRomKeyCheckValue = "DB294E";

struct Entry {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

void Append(std::vector<IniEntry>& out, std::string_view section, std::string_view key, std::string_view value) {
    out.push_back({std::string(section), std::string(key), std::string(value)});
}

template <std::size_t N>
void AppendAll(std::vector<IniEntry>& out, const std::array<Entry, N>& table) {
    for (const auto& e : table) Append(out, e.section, e.key, e.value);
}

constexpr std::array<Entry, 29> kConfig = {{
    {"COMPORT", "COMPORT", "100"},
    {"COMPORT", "BAUD", "9600"},
    {"SETUP", "SMTYPE", "TSM250"},
    {"SETUP", "TCPPORT", "5100"},
    {"RTCWINDOW", "RTC_WINDOW", "7"},
    {"SETUP", "DEBUG", "0"},
    {"KAS", "MODE", "Deterministic"},
    {"SPEEDLIMIT", "ENFORCESPEEDLIMIT", "OFF"},
    {"LASTVKLOADREQ", "TIMESTAMP", "20180101T080000Z"},
    {"COUNTER", "VALUE", "1999999999"},
    {"CONDITIONS", "ACCEPTED", "NO"},
    {"KMFMODE", "MODE", "0"},
    {"KEKSLOT", "KEKSLOTID", "MORV-TEST-KMC"},
    {"KEKSLOT", "KEKSLOTSTATE", "ACTIVE"},
    {"ROMKEYSLOT7", "SLOTID", "ROMSLOT7"},
    {"ROMKEYSLOT7", "SLOTSTATE", "ACTIVE"},
    {"ROMKEYSLOT7", "ROMKEY", "7070707070707070"},
    {"ROMKEYSLOT7", "KCV", kRomKeyCheckValue},
    {"ROMKEYSLOT11", "SLOTID", "ROMSLOT11"},
    {"ROMKEYSLOT11", "SLOTSTATE", "ACTIVE"},
    {"ROMKEYSLOT11", "ROMKEY", "70707070707070707070707070707070"},
    {"ROMKEYSLOT11", "KCV", kRomKeyCheckValue},
    {"METER_RANGEL", "LOW", "4567890222"},
    {"METER_RANGEH", "HIGH", "1234560001"},
    // Written five times on purpose: the file ends with the last value.
    {"OLD_ALGORITHM_SGC", "SGC", "1"},
    {"OLD_ALGORITHM_SGC", "SGC", "2"},
    {"OLD_ALGORITHM_SGC", "SGC", "3"},
    {"OLD_ALGORITHM_SGC", "SGC", "4"},
    {"OLD_ALGORITHM_SGC", "SGC", "5"},
}};

struct FactoryRegister {
    std::string_view vk, kt, sgc, type, krn, baseDate, ken, act, iut;
};
constexpr std::string_view kAct = "20140101T000000Z";
constexpr std::string_view kIut = "20990101T000000Z";
constexpr std::array<FactoryRegister, 13> kRegisters = {{
    {kK1, "2", "201457", "VUDK", "1", "2014", "255", kAct, kIut},
    {kK1, "2", "201457", "VUDK", "2", "2014", "255", kAct, kIut},
    {kK1, "2", "201457", "VUDK", "3", "2014", "255", kAct, kIut},
    {kK1, "2", "201457", "VUDK", "4", "2014", "170", kAct, kIut},
    {kK1, "2", "201457", "VUDK", "5", "2014", "255", kAct, kIut},
    // Base date year 2035 under the common 2014 base date stamp, as shipped.
    {kK1, "2", "203557", "VUDK", "6", "2035", "255", kAct, kIut},
    {kK1, "2", "201460", "VUDK", "7", "2014", "85", kAct, kIut},
    {kK1, "2", "201461", "VUDK", "8", "2014", "255", kAct, kIut},
    {kK2, "2", "201462", "VUDK", "1", "2014", "255", kAct, kIut},
    {kK3, "1", "201458", "VDDK", "1", "2014", "255", kAct, kIut},
    {kK4, "3", "201459", "VCDK", "1", "2014", "255", kAct, kIut},
    {kK5, "2", "999999", "VUDK", "9", "2014", "255", "20150101T000000Z", "20270101T000000Z"},
    {kK6, "2", "000000", "VUDK", "2", "2014", "255", "20150101T000000Z", "20270101T000000Z"},
}};

// Key-load reference values shared by both identity files, VKLOADREQ_VK1 to VKLOADREQ_VK2_NONCE.
void AppendKeyLoadReferences(std::vector<IniEntry>& out) {
    const std::string_view s = "VKLOADRESP_KEYS";
    Append(out, s, "VKLOADREQ_VK1", "5D5D5D5D5D5D5D5D");
    Append(out, s, "VKLOADREQ_VK1_ACT", "19930101T000000Z");
    Append(out, s, "VKLOADREQ_VK1_BDT", "19930101T000000Z");
    Append(out, s, "VKLOADREQ_VK1_DKG", "02");
    Append(out, s, "VKLOADREQ_VK1_KEN", "255");
    Append(out, s, "VKLOADREQ_VK1_KRN", "1");
    Append(out, s, "VKLOADREQ_VK1_KCT", "2");
    Append(out, s, "VKLOADREQ_VK1_SGC", "0000123456");
    Append(out, s, "VKLOADREQ_VK1_NONCE", kVk1Nonce);
    Append(out, s, "VKLOADREQ_VK2", kK1);
    Append(out, s, "VKLOADREQ_VK2_ACT", "20140101T000000Z");
    Append(out, s, "VKLOADREQ_VK2_BDT", "20140101T000000Z");
    Append(out, s, "VKLOADREQ_VK2_CLM", "0947F1D4");
    Append(out, s, "VKLOADREQ_VK2_CLU", "0");
    Append(out, s, "VKLOADREQ_VK2_DKG", "04");
    Append(out, s, "VKLOADREQ_VK2_EXP", "20990101T000000Z");
    Append(out, s, "VKLOADREQ_VK2_IUT", "20990101T000000Z");
    Append(out, s, "VKLOADREQ_VK2_KEN", "255");
    Append(out, s, "VKLOADREQ_VK2_KRN", "4");
    Append(out, s, "VKLOADREQ_VK2_KTC", "2");
    Append(out, s, "VKLOADREQ_VK2_SBM", "FFFF");
    Append(out, s, "VKLOADREQ_VK2_SGC", "0000123457");
    Append(out, s, "VKLOADREQ_VK2_SGN", "CTS 123457,4 VUDK BDT14 DKG04 " + std::string(kVk2KeyLabel));
    Append(out, s, "VKLOADREQ_VK2_ULM", "1000000");
    Append(out, s, "VKLOADREQ_VK2_NONCE", kVk2Nonce);
}

// Both identity files share one layout; the ephemeral one has no key pairs until the operator makes them.
struct Identity {
    std::string_view hwid, mid, manufacturer;
    std::string_view ecdsaD, ecdsaGnt, ecdsaNonce, pkid, ecdsaQ, manufacturerRecord;
    std::string_view ecdhD, ecdhGnt, ecdhNonce, moduleIdentity, ecdhQ, moduleRecord;
    std::string_view requestPrivate, requestKek, kmcIdentity;
    bool ephemeral;
};

std::vector<IniEntry> IdentityContents(const Identity& id) {
    std::vector<IniEntry> out;
    Append(out, "HSM_CTS", "HWID", id.hwid);
    Append(out, "HSM_CTS", "FWID", "STS6-001");
    Append(out, "HSM_CTS", "MID", id.mid);
    Append(out, "HSM_CTS", "MAN", id.manufacturer);

    Append(out, "HSM_ECDSA", "HSM_ECDSA_MANUFACTURER", id.manufacturer);
    Append(out, "HSM_ECDSA", "HSM_ECDSA_d", id.ecdsaD);
    Append(out, "HSM_ECDSA", "HSM_ECDSA_GNT", id.ecdsaGnt);
    Append(out, "HSM_ECDSA", "HSM_ECDSA_PUBKEY_EXPIRY", "20990115T140000Z");
    Append(out, "HSM_ECDSA", "HSM_ECDSA_NONCE", id.ecdsaNonce);
    Append(out, "HSM_ECDSA", "HSM_ECDSA_RECTYPE", "SMMAN.1");
    Append(out, "HSM_ECDSA", "HSM_ECDSA_PKID", id.pkid);
    Append(out, "HSM_ECDSA", "HSM_ECDSA_Q", id.ecdsaQ);
    Append(out, "HSM_ECDSA", "HSM_ECDSA_PUBKEY_MAN", id.manufacturerRecord);

    Append(out, "HSM_ECDH", "HSM_ECDH_HWID", id.hwid);
    Append(out, "HSM_ECDH", "HSM_ECDH_FWID", "STS6-001");
    Append(out, "HSM_ECDH", "HSM_ECDH_MID", id.mid);
    Append(out, "HSM_ECDH", "HSM_ECDH_d", id.ecdhD);
    Append(out, "HSM_ECDH", "HSM_ECDH_GNT", id.ecdhGnt);
    Append(out, "HSM_ECDH", "HSM_ECDH_PUBKEY_EXPIRY", "99991231T115959Z");
    Append(out, "HSM_ECDH", "HSM_ECDH_NONCE", id.ecdhNonce);
    Append(out, "HSM_ECDH", "HSM_ECDH_RECTYPE", "SMID.1");
    Append(out, "HSM_ECDH", "HSM_ECDH_ID_SM", id.moduleIdentity);
    Append(out, "HSM_ECDH", "HSM_ECDH_Q", id.ecdhQ);
    Append(out, "HSM_ECDH", "HSM_ECDH_PUBKEY_SM", id.moduleRecord);

    Append(out, "VKLOADRESP_KEYS", "VKLOADREQ_dE", id.requestPrivate);
    Append(out, "VKLOADRESP_KEYS", "VKLOADREQ_QE", "");
    Append(out, "VKLOADRESP_KEYS", "VKLOADREQ_KEK", id.requestKek);
    Append(out, "VKLOADRESP_KEYS", "VKLOADREQ_QKMC", "");
    AppendKeyLoadReferences(out);
    if (id.ephemeral) Append(out, "VKLOADRESP_KEYS", "VKLOADREQ_VK_NONCE", kVkNonce);

    Append(out, "VKLOADREQ_KEYS", "VKLOADREQ_TVP_KMC", "");
    Append(out, "KMC_ECDH", "KMC_ECDH_IDKMC", id.kmcIdentity);
    return out;
}

}  // namespace

std::vector<IniEntry> LogContents() {
    return {{"LOG0", "TIMESTAMP", "20181201T080000Z"}, {"LOG0", "EVENTTYPE", "none"}, {"LOG0", "MESSAGE", "none"}};
}

std::vector<IniEntry> ConfigContents() {
    std::vector<IniEntry> out;
    AppendAll(out, kConfig);
    return out;
}

std::vector<IniEntry> RegisterContents() {
    std::vector<IniEntry> out;
    for (std::size_t i = 0; i < kRegisters.size(); ++i) {
        const auto& r = kRegisters[i];
        const std::string section = RegisterSection(static_cast<int>(i + 1));
        Append(out, section, "VK", r.vk);
        Append(out, section, "KT", r.kt);
        Append(out, section, "SGC", r.sgc);
        Append(out, section, "TYPE", r.type);
        Append(out, section, "KRN", r.krn);
        Append(out, section, "BASEDATE", r.baseDate);
        Append(out, section, "BASEDATEISO", "20140101T000000Z");
        Append(out, section, "KEN", r.ken);
        Append(out, section, "DKGA", "04");
        Append(out, section, "ACT", r.act);
        Append(out, section, "STATE", "ACTIVE");
        Append(out, section, "IUT", r.iut);
    }
    return out;
}

std::vector<IniEntry> DeterministicIdentityContents() {
    return IdentityContents(Identity{
        .hwid = "Doviz-ZUB-1",
        .mid = "06000001",
        .manufacturer = "Doviz",
        .ecdsaD = kManufacturerPrivate,
        .ecdsaGnt = "20180115T140000Z",
        .ecdsaNonce = kManufacturerNonce,
        .pkid = kManufacturerPkid,
        .ecdsaQ = kManufacturerQ,
        .manufacturerRecord = kManufacturerRecord,
        .ecdhD = kModulePrivate,
        .ecdhGnt = "20180120T090000Z",
        .ecdhNonce = kModuleNonce,
        .moduleIdentity = kModuleIdentity,
        .ecdhQ = kModuleQ,
        .moduleRecord = kModuleRecord,
        .requestPrivate = kRequestEphemeralPrivate,
        .requestKek = "4A7C19E2B05D83F6A2C47E91D03B58F6E17A2C94B08D35E6",
        // The stored value begins with its own key name; readers take fields after the first ":".
        .kmcIdentity =
            "KMC_ECDH_IDKMC=KMCID.1:sts-KeyAgreement-1.2:MORV-TEST-KMC:20230110T120000Z:D76403AF4656E2FA:85C5",
        .ephemeral = false,
    });
}

std::vector<IniEntry> EphemeralIdentityContents() {
    return IdentityContents(Identity{
        .hwid = "MORV-ZUB-1",
        .mid = "81000006",
        .manufacturer = "MORV",
        .ecdsaD = "",
        .ecdsaGnt = "",
        .ecdsaNonce = "",
        .pkid = "",
        .ecdsaQ = "",
        .manufacturerRecord = "",
        .ecdhD = "",
        .ecdhGnt = "",
        .ecdhNonce = "",
        .moduleIdentity = "",
        .ecdhQ = "",
        .moduleRecord = "",
        .requestPrivate = "",
        .requestKek = "",
        .kmcIdentity = "",
        .ephemeral = true,
    });
}

}  // namespace zub6::factory
