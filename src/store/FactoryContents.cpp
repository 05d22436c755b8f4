// Factory tables: fixed values only, nothing computed here. The deterministic identity comes from
// FactoryIdentity.h.
#include "store/FactoryContents.h"

#include <array>
#include <string>
#include <string_view>

#include "store/FactoryIdentity.h"
#include "store/IniNames.h"
#include "store/Registers.h"

namespace zub6::factory {
namespace {

// Test vending keys.
constexpr std::string_view kK1 = "5D5D5D5D5D5D5D5D3C3C3C3C3C3C3C3C9E8D7C6B";
// kK2, kK3 and kK4 each back a single register, rows 9, 10 and 11 of kRegisters, under key types
// 2, 1 and 3. kK1 alone backs the first eight registers and is also written as the VKLOADREQ_VK2
// reference value.
constexpr std::string_view kK2 = "3C3C3C3C3C3C3C3C9E8D7C6B5D5D5D5D5D5D5D5D";
constexpr std::string_view kK3 = "D5D5D5D5D5D5D5D53C3C3C3C3C3C3C3C9E8D7C6B";
constexpr std::string_view kK4 = "C3C3C3C3C3C3C3C35D5D5D5D5D5D5D5D9E8D7C6B";
// kK5 and kK6 back registers 12 and 13. These are the only two rows that carry their own
// activation and expiry values instead of kAct and kIut.
constexpr std::string_view kK5 = "8F2D61C07E94B35A1D6C02E8F749A3B5C61D0E27";
constexpr std::string_view kK6 = "E1C4A7305B9D26F8C03A5E71B4D92C6F08A3E5D1";

// The check value of both test ROM keys: the first three bytes of the encryption of a zero block
// (single DES under 7070707070707070 and two-key triple DES under its doubled form agree).
constexpr std::string_view kRomKeyCheckValue = "DB294E";

// A table row of views into literals and the constants above, which is what lets kConfig be
// constexpr. Nothing is owned until Append copies it.
struct Entry {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

// Copies all three views into owned strings, so the entry stays valid after the source of a view
// is gone. An example is the temporary string built for VKLOADREQ_VK2_SGN.
void Append(std::vector<IniEntry>& out, std::string_view section, std::string_view key, std::string_view value) {
    out.push_back({std::string(section), std::string(key), std::string(value)});
}

// Appends the rows in table order, which is the order they reach WriteIniValues. N is deduced, so
// a table of any length works.
template <std::size_t N>
void AppendAll(std::vector<IniEntry>& out, const std::array<Entry, N>& table) {
    for (const auto& e : table) Append(out, e.section, e.key, e.value);
}

// The 29 must match the rows listed. More rows do not compile. Fewer rows leave trailing
// value-initialised rows, whose empty section and key would still be appended by AppendAll.
constexpr std::array<Entry, 29> kConfig = {{
    {ini::section::COMPORT, ini::key::COMPORT, "100"},
    {ini::section::COMPORT, ini::key::BAUD, "9600"},
    {ini::section::SETUP, ini::key::SMTYPE, "TSM250"},
    {ini::section::SETUP, ini::key::TCPPORT, "5100"},
    {ini::section::RTCWINDOW, ini::key::RTC_WINDOW, "7"},
    {ini::section::SETUP, ini::key::DEBUG, "0"},
    {ini::section::KAS, ini::key::MODE, "Deterministic"},
    {ini::section::SPEEDLIMIT, ini::key::ENFORCESPEEDLIMIT, "OFF"},
    {ini::section::LASTVKLOADREQ, ini::key::TIMESTAMP, "20180101T080000Z"},
    {ini::section::COUNTER, ini::key::VALUE, "1999999999"},
    {ini::section::CONDITIONS, ini::key::ACCEPTED, "NO"},
    {ini::section::KMFMODE, ini::key::MODE, "0"},
    {ini::section::KEKSLOT, ini::key::KEKSLOTID, "MORV-TEST-KMC"},
    {ini::section::KEKSLOT, ini::key::KEKSLOTSTATE, "ACTIVE"},
    {ini::section::ROMKEYSLOT7, ini::key::SLOTID, "ROMSLOT7"},
    {ini::section::ROMKEYSLOT7, ini::key::SLOTSTATE, "ACTIVE"},
    {ini::section::ROMKEYSLOT7, ini::key::ROMKEY, "7070707070707070"},
    {ini::section::ROMKEYSLOT7, ini::key::KCV, kRomKeyCheckValue},
    {ini::section::ROMKEYSLOT11, ini::key::SLOTID, "ROMSLOT11"},
    {ini::section::ROMKEYSLOT11, ini::key::SLOTSTATE, "ACTIVE"},
    {ini::section::ROMKEYSLOT11, ini::key::ROMKEY, "70707070707070707070707070707070"},
    {ini::section::ROMKEYSLOT11, ini::key::KCV, kRomKeyCheckValue},
    {ini::section::METER_RANGEL, ini::key::LOW, "4567890222"},
    {ini::section::METER_RANGEH, ini::key::HIGH, "1234560001"},
    // Written five times on purpose: the file ends with the last value.
    {ini::section::OLD_ALGORITHM_SGC, ini::key::SGC, "1"},
    {ini::section::OLD_ALGORITHM_SGC, ini::key::SGC, "2"},
    {ini::section::OLD_ALGORITHM_SGC, ini::key::SGC, "3"},
    {ini::section::OLD_ALGORITHM_SGC, ini::key::SGC, "4"},
    {ini::section::OLD_ALGORITHM_SGC, ini::key::SGC, "5"},
}};

// One row per register, with its fields in the order RegisterContents writes the VK, KT, SGC,
// TYPE, KRN, BASEDATE, KEN, ACT and IUT keys.
struct FactoryRegister {
    std::string_view vk, kt, sgc, type, krn, baseDate, ken, act, iut;
};
// The activation and expiry values shared by the first eleven rows of kRegisters.
constexpr std::string_view kAct = "20140101T000000Z";
constexpr std::string_view kIut = "20990101T000000Z";
// A row's position fixes its register number: index i is written to RegisterSection(i + 1).
// Inserting, removing or moving a row therefore renumbers every register after it. Under kK1 the
// revision numbers (krn) run 1 to 8, one per register.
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
    // Every reference value goes into VKLOADRESP_KEYS. It follows the request keys that
    // IdentityContents has already written to that section.
    const std::string_view s = ini::section::VKLOADRESP_KEYS;
    Append(out, s, ini::key::VKLOADREQ_VK1, "5D5D5D5D5D5D5D5D");
    Append(out, s, ini::key::VKLOADREQ_VK1_ACT, "19930101T000000Z");
    Append(out, s, ini::key::VKLOADREQ_VK1_BDT, "19930101T000000Z");
    Append(out, s, ini::key::VKLOADREQ_VK1_DKG, "02");
    Append(out, s, ini::key::VKLOADREQ_VK1_KEN, "255");
    Append(out, s, ini::key::VKLOADREQ_VK1_KRN, "1");
    Append(out, s, ini::key::VKLOADREQ_VK1_KCT, "2");
    Append(out, s, ini::key::VKLOADREQ_VK1_SGC, "0000123456");
    Append(out, s, ini::key::VKLOADREQ_VK1_NONCE, kVk1Nonce);
    Append(out, s, ini::key::VKLOADREQ_VK2, kK1);
    Append(out, s, ini::key::VKLOADREQ_VK2_ACT, "20140101T000000Z");
    Append(out, s, ini::key::VKLOADREQ_VK2_BDT, "20140101T000000Z");
    Append(out, s, ini::key::VKLOADREQ_VK2_CLM, "0947F1D4");
    Append(out, s, ini::key::VKLOADREQ_VK2_CLU, "0");
    Append(out, s, ini::key::VKLOADREQ_VK2_DKG, "04");
    Append(out, s, ini::key::VKLOADREQ_VK2_EXP, "20990101T000000Z");
    Append(out, s, ini::key::VKLOADREQ_VK2_IUT, "20990101T000000Z");
    Append(out, s, ini::key::VKLOADREQ_VK2_KEN, "255");
    Append(out, s, ini::key::VKLOADREQ_VK2_KRN, "4");
    Append(out, s, ini::key::VKLOADREQ_VK2_KTC, "2");
    Append(out, s, ini::key::VKLOADREQ_VK2_SBM, "FFFF");
    Append(out, s, ini::key::VKLOADREQ_VK2_SGC, "0000123457");
    // The concatenated temporary lives until Append has copied it, which is all the view passed in
    // needs.
    Append(out, s, ini::key::VKLOADREQ_VK2_SGN, "CTS 123457,4 VUDK BDT14 DKG04 " + std::string(kVk2KeyLabel));
    Append(out, s, ini::key::VKLOADREQ_VK2_ULM, "1000000");
    Append(out, s, ini::key::VKLOADREQ_VK2_NONCE, kVk2Nonce);
}

// Both identity files share one layout; the ephemeral one has no key pairs until the operator makes them.
struct Identity {
    // hwid and mid are written twice, under HSM_CTS and under HSM_ECDH. manufacturer is also
    // written twice, under HSM_CTS and under HSM_ECDSA.
    std::string_view hwid, mid, manufacturer;
    std::string_view ecdsaD, ecdsaGnt, ecdsaNonce, pkid, ecdsaQ, manufacturerRecord;
    std::string_view ecdhD, ecdhGnt, ecdhNonce, moduleIdentity, ecdhQ, moduleRecord;
    std::string_view requestPrivate, requestKek, kmcIdentity;
    // Its only effect is one extra key, VKLOADREQ_VK_NONCE, at the end of VKLOADRESP_KEYS.
    bool ephemeral;
};

// Writes the sections in a fixed order: HSM_CTS, HSM_ECDSA, HSM_ECDH, VKLOADRESP_KEYS,
// VKLOADREQ_KEYS, KMC_ECDH. The firmware id, record types, expiry values and the blank
// VKLOADREQ_QE, VKLOADREQ_QKMC and VKLOADREQ_TVP_KMC keys are the same for both identities. Only
// the Identity fields and the ephemeral nonce differ.
std::vector<IniEntry> IdentityContents(const Identity& id) {
    std::vector<IniEntry> out;
    Append(out, ini::section::HSM_CTS, ini::key::HWID, id.hwid);
    Append(out, ini::section::HSM_CTS, ini::key::FWID, "STS6-001");
    Append(out, ini::section::HSM_CTS, ini::key::MID, id.mid);
    Append(out, ini::section::HSM_CTS, ini::key::MAN, id.manufacturer);

    Append(out, ini::section::HSM_ECDSA, ini::key::HSM_ECDSA_MANUFACTURER, id.manufacturer);
    Append(out, ini::section::HSM_ECDSA, ini::key::HSM_ECDSA_d, id.ecdsaD);
    Append(out, ini::section::HSM_ECDSA, ini::key::HSM_ECDSA_GNT, id.ecdsaGnt);
    Append(out, ini::section::HSM_ECDSA, ini::key::HSM_ECDSA_PUBKEY_EXPIRY, "20990115T140000Z");
    Append(out, ini::section::HSM_ECDSA, ini::key::HSM_ECDSA_NONCE, id.ecdsaNonce);
    Append(out, ini::section::HSM_ECDSA, ini::key::HSM_ECDSA_RECTYPE, "SMMAN.1");
    Append(out, ini::section::HSM_ECDSA, ini::key::HSM_ECDSA_PKID, id.pkid);
    Append(out, ini::section::HSM_ECDSA, ini::key::HSM_ECDSA_Q, id.ecdsaQ);
    Append(out, ini::section::HSM_ECDSA, ini::key::HSM_ECDSA_PUBKEY_MAN, id.manufacturerRecord);

    Append(out, ini::section::HSM_ECDH, ini::key::HSM_ECDH_HWID, id.hwid);
    Append(out, ini::section::HSM_ECDH, ini::key::HSM_ECDH_FWID, "STS6-001");
    Append(out, ini::section::HSM_ECDH, ini::key::HSM_ECDH_MID, id.mid);
    Append(out, ini::section::HSM_ECDH, ini::key::HSM_ECDH_d, id.ecdhD);
    Append(out, ini::section::HSM_ECDH, ini::key::HSM_ECDH_GNT, id.ecdhGnt);
    Append(out, ini::section::HSM_ECDH, ini::key::HSM_ECDH_PUBKEY_EXPIRY, "99991231T115959Z");
    Append(out, ini::section::HSM_ECDH, ini::key::HSM_ECDH_NONCE, id.ecdhNonce);
    Append(out, ini::section::HSM_ECDH, ini::key::HSM_ECDH_RECTYPE, "SMID.1");
    Append(out, ini::section::HSM_ECDH, ini::key::HSM_ECDH_ID_SM, id.moduleIdentity);
    Append(out, ini::section::HSM_ECDH, ini::key::HSM_ECDH_Q, id.ecdhQ);
    Append(out, ini::section::HSM_ECDH, ini::key::HSM_ECDH_PUBKEY_SM, id.moduleRecord);

    Append(out, ini::section::VKLOADRESP_KEYS, ini::key::VKLOADREQ_dE, id.requestPrivate);
    // Written with no value for either identity, as is VKLOADREQ_QKMC two lines down.
    Append(out, ini::section::VKLOADRESP_KEYS, ini::key::VKLOADREQ_QE, "");
    Append(out, ini::section::VKLOADRESP_KEYS, ini::key::VKLOADREQ_KEK, id.requestKek);
    Append(out, ini::section::VKLOADRESP_KEYS, ini::key::VKLOADREQ_QKMC, "");
    AppendKeyLoadReferences(out);
    // Appended after the shared references, so in the ephemeral file this nonce is the last key of
    // VKLOADRESP_KEYS.
    if (id.ephemeral) Append(out, ini::section::VKLOADRESP_KEYS, ini::key::VKLOADREQ_VK_NONCE, kVkNonce);

    Append(out, ini::section::VKLOADREQ_KEYS, ini::key::VKLOADREQ_TVP_KMC, "");
    // KMC_ECDH receives only this one key.
    Append(out, ini::section::KMC_ECDH, ini::key::KMC_ECDH_IDKMC, id.kmcIdentity);
    return out;
}

}  // namespace

// A single LOG0 entry. LoadLog shows it as the one row under the titles and stops at the absent
// LOG1. The first AppendEvent then shifts it down to row 2.
std::vector<IniEntry> LogContents() {
    return {{ini::section::LOG0, ini::key::TIMESTAMP, "20181201T080000Z"},
            {ini::section::LOG0, ini::key::EVENTTYPE, "none"},
            {ini::section::LOG0, ini::key::MESSAGE, "none"}};
}

// Copies kConfig in table order, repeated keys included, so the last of the SGC values is the one
// the file keeps.
std::vector<IniEntry> ConfigContents() {
    std::vector<IniEntry> out;
    AppendAll(out, kConfig);
    return out;
}

// Writes twelve keys for each of the 13 rows, 156 entries in all. BASEDATEISO, DKGA and STATE are
// the same for every register. For example, i = 0 writes the first row (kK1, revision 1) to
// RegisterSection(1), and i = 12 writes the kK6 row to RegisterSection(13).
std::vector<IniEntry> RegisterContents() {
    std::vector<IniEntry> out;
    for (std::size_t i = 0; i < kRegisters.size(); ++i) {
        const auto& r = kRegisters[i];
        const std::string section = RegisterSection(static_cast<int>(i + 1));
        Append(out, section, ini::key::VK, r.vk);
        Append(out, section, ini::key::KT, r.kt);
        Append(out, section, ini::key::SGC, r.sgc);
        Append(out, section, ini::key::TYPE, r.type);
        Append(out, section, ini::key::KRN, r.krn);
        Append(out, section, ini::key::BASEDATE, r.baseDate);
        Append(out, section, ini::key::BASEDATEISO, "20140101T000000Z");
        Append(out, section, ini::key::KEN, r.ken);
        Append(out, section, ini::key::DKGA, "04");
        Append(out, section, ini::key::ACT, r.act);
        Append(out, section, ini::key::STATE, "ACTIVE");
        Append(out, section, ini::key::IUT, r.iut);
    }
    return out;
}

// Filled from the FactoryIdentity constants and the literals here. With ephemeral false, no
// VKLOADREQ_VK_NONCE is written.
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

// Only hwid, mid and manufacturer are set here. ephemeral true adds VKLOADREQ_VK_NONCE after the
// shared key-load references.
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
