// Fresh settings files compared entry by entry, in file order, with the factory tables; creation of the
// missing files at start-up.
#include <gtest/gtest.h>

#include <filesystem>

#include "FileEntries.h"
#include "store/FactoryDefaults.h"
#include "store/FactoryIdentity.h"
#include "store/IniFile.h"
#include "support/TestModule.h"

namespace zub6 {
namespace {

using test::FileEntries;
using test::FileEntry;
using Entries = std::vector<FileEntry>;

const std::string kK1 = "5D5D5D5D5D5D5D5D3C3C3C3C3C3C3C3C9E8D7C6B";

// Configuration catalogue order; keys of a section already written join that section.
const Entries kConfig = {
    {"COMPORT", "COMPORT", "100"},
    {"COMPORT", "BAUD", "9600"},
    {"SETUP", "SMTYPE", "TSM250"},
    {"SETUP", "TCPPORT", "5100"},
    {"SETUP", "DEBUG", "0"},
    {"RTCWINDOW", "RTC_WINDOW", "7"},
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
    {"ROMKEYSLOT7", "KCV", "DB294E"},
    {"ROMKEYSLOT11", "SLOTID", "ROMSLOT11"},
    {"ROMKEYSLOT11", "SLOTSTATE", "ACTIVE"},
    {"ROMKEYSLOT11", "ROMKEY", "70707070707070707070707070707070"},
    {"ROMKEYSLOT11", "KCV", "DB294E"},
    {"METER_RANGEL", "LOW", "4567890222"},
    {"METER_RANGEH", "HIGH", "1234560001"},
    {"OLD_ALGORITHM_SGC", "SGC", "5"},
};

Entries RegisterTable() {
    struct Row {
        const char* vk;
        const char *kt, *sgc, *type, *krn, *bdt, *ken, *act, *iut;
    };
    const std::string k2 = "3C3C3C3C3C3C3C3C9E8D7C6B5D5D5D5D5D5D5D5D";
    const std::string k3 = "D5D5D5D5D5D5D5D53C3C3C3C3C3C3C3C9E8D7C6B";
    const std::string k4 = "C3C3C3C3C3C3C3C35D5D5D5D5D5D5D5D9E8D7C6B";
    const std::string k5 = "8F2D61C07E94B35A1D6C02E8F749A3B5C61D0E27";
    const std::string k6 = "E1C4A7305B9D26F8C03A5E71B4D92C6F08A3E5D1";
    const char* a = "20140101T000000Z";
    const char* i = "20990101T000000Z";
    const Row rows[] = {
        {kK1.c_str(), "2", "201457", "VUDK", "1", "2014", "255", a, i},
        {kK1.c_str(), "2", "201457", "VUDK", "2", "2014", "255", a, i},
        {kK1.c_str(), "2", "201457", "VUDK", "3", "2014", "255", a, i},
        {kK1.c_str(), "2", "201457", "VUDK", "4", "2014", "170", a, i},
        {kK1.c_str(), "2", "201457", "VUDK", "5", "2014", "255", a, i},
        {kK1.c_str(), "2", "203557", "VUDK", "6", "2035", "255", a, i},
        {kK1.c_str(), "2", "201460", "VUDK", "7", "2014", "85", a, i},
        {kK1.c_str(), "2", "201461", "VUDK", "8", "2014", "255", a, i},
        {k2.c_str(), "2", "201462", "VUDK", "1", "2014", "255", a, i},
        {k3.c_str(), "1", "201458", "VDDK", "1", "2014", "255", a, i},
        {k4.c_str(), "3", "201459", "VCDK", "1", "2014", "255", a, i},
        {k5.c_str(), "2", "999999", "VUDK", "9", "2014", "255", "20150101T000000Z", "20270101T000000Z"},
        {k6.c_str(), "2", "000000", "VUDK", "2", "2014", "255", "20150101T000000Z", "20270101T000000Z"},
    };
    Entries out;
    int number = 0;
    for (const auto& r : rows) {
        ++number;
        const std::string s = (number < 10 ? "VKREG0" : "VKREG") + std::to_string(number);
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"VK", r.vk}, {"KT", r.kt}, {"SGC", r.sgc}, {"TYPE", r.type}, {"KRN", r.krn}, {"BASEDATE", r.bdt},
                 {"BASEDATEISO", "20140101T000000Z"}, {"KEN", r.ken}, {"DKGA", "04"}, {"ACT", r.act},
                 {"STATE", "ACTIVE"}, {"IUT", r.iut}})
            out.push_back({s, key, value});
    }
    return out;
}

Entries KeyLoadReferences() {
    const std::string s = "VKLOADRESP_KEYS";
    return {
        {s, "VKLOADREQ_VK1", "5D5D5D5D5D5D5D5D"},
        {s, "VKLOADREQ_VK1_ACT", "19930101T000000Z"},
        {s, "VKLOADREQ_VK1_BDT", "19930101T000000Z"},
        {s, "VKLOADREQ_VK1_DKG", "02"},
        {s, "VKLOADREQ_VK1_KEN", "255"},
        {s, "VKLOADREQ_VK1_KRN", "1"},
        {s, "VKLOADREQ_VK1_KCT", "2"},
        {s, "VKLOADREQ_VK1_SGC", "0000123456"},
        {s, "VKLOADREQ_VK1_NONCE", std::string(factory::kVk1Nonce)},
        {s, "VKLOADREQ_VK2", kK1},
        {s, "VKLOADREQ_VK2_ACT", "20140101T000000Z"},
        {s, "VKLOADREQ_VK2_BDT", "20140101T000000Z"},
        {s, "VKLOADREQ_VK2_CLM", "0947F1D4"},
        {s, "VKLOADREQ_VK2_CLU", "0"},
        {s, "VKLOADREQ_VK2_DKG", "04"},
        {s, "VKLOADREQ_VK2_EXP", "20990101T000000Z"},
        {s, "VKLOADREQ_VK2_IUT", "20990101T000000Z"},
        {s, "VKLOADREQ_VK2_KEN", "255"},
        {s, "VKLOADREQ_VK2_KRN", "4"},
        {s, "VKLOADREQ_VK2_KTC", "2"},
        {s, "VKLOADREQ_VK2_SBM", "FFFF"},
        {s, "VKLOADREQ_VK2_SGC", "0000123457"},
        {s, "VKLOADREQ_VK2_SGN", "CTS 123457,4 VUDK BDT14 DKG04 " + std::string(factory::kVk2KeyLabel)},
        {s, "VKLOADREQ_VK2_ULM", "1000000"},
        {s, "VKLOADREQ_VK2_NONCE", std::string(factory::kVk2Nonce)},
    };
}

Entries DeterministicTable() {
    using namespace factory;
    Entries out = {
        {"HSM_CTS", "HWID", "Doviz-ZUB-1"},
        {"HSM_CTS", "FWID", "STS6-001"},
        {"HSM_CTS", "MID", "06000001"},
        {"HSM_CTS", "MAN", "Doviz"},
        {"HSM_ECDSA", "HSM_ECDSA_MANUFACTURER", "Doviz"},
        {"HSM_ECDSA", "HSM_ECDSA_d", std::string(kManufacturerPrivate)},
        {"HSM_ECDSA", "HSM_ECDSA_GNT", "20180115T140000Z"},
        {"HSM_ECDSA", "HSM_ECDSA_PUBKEY_EXPIRY", "20990115T140000Z"},
        {"HSM_ECDSA", "HSM_ECDSA_NONCE", std::string(kManufacturerNonce)},
        {"HSM_ECDSA", "HSM_ECDSA_RECTYPE", "SMMAN.1"},
        {"HSM_ECDSA", "HSM_ECDSA_PKID", std::string(kManufacturerPkid)},
        {"HSM_ECDSA", "HSM_ECDSA_Q", std::string(kManufacturerQ)},
        {"HSM_ECDSA", "HSM_ECDSA_PUBKEY_MAN", std::string(kManufacturerRecord)},
        {"HSM_ECDH", "HSM_ECDH_HWID", "Doviz-ZUB-1"},
        {"HSM_ECDH", "HSM_ECDH_FWID", "STS6-001"},
        {"HSM_ECDH", "HSM_ECDH_MID", "06000001"},
        {"HSM_ECDH", "HSM_ECDH_d", std::string(kModulePrivate)},
        {"HSM_ECDH", "HSM_ECDH_GNT", "20180120T090000Z"},
        {"HSM_ECDH", "HSM_ECDH_PUBKEY_EXPIRY", "99991231T115959Z"},
        {"HSM_ECDH", "HSM_ECDH_NONCE", std::string(kModuleNonce)},
        {"HSM_ECDH", "HSM_ECDH_RECTYPE", "SMID.1"},
        {"HSM_ECDH", "HSM_ECDH_ID_SM", std::string(kModuleIdentity)},
        {"HSM_ECDH", "HSM_ECDH_Q", std::string(kModuleQ)},
        {"HSM_ECDH", "HSM_ECDH_PUBKEY_SM", std::string(kModuleRecord)},
        {"VKLOADRESP_KEYS", "VKLOADREQ_dE", std::string(kRequestEphemeralPrivate)},
        {"VKLOADRESP_KEYS", "VKLOADREQ_QE", ""},
        {"VKLOADRESP_KEYS", "VKLOADREQ_KEK", "4A7C19E2B05D83F6A2C47E91D03B58F6E17A2C94B08D35E6"},
        {"VKLOADRESP_KEYS", "VKLOADREQ_QKMC", ""},
    };
    for (auto& e : KeyLoadReferences()) out.push_back(e);
    out.push_back({"VKLOADREQ_KEYS", "VKLOADREQ_TVP_KMC", ""});
    out.push_back({"KMC_ECDH", "KMC_ECDH_IDKMC",
                   "KMC_ECDH_IDKMC=KMCID.1:sts-KeyAgreement-1.2:MORV-TEST-KMC:20230110T120000Z:D76403AF4656E2FA:85C5"});
    return out;
}

Entries EphemeralTable() {
    Entries out = {
        {"HSM_CTS", "HWID", "MORV-ZUB-1"},
        {"HSM_CTS", "FWID", "STS6-001"},
        {"HSM_CTS", "MID", "81000006"},
        {"HSM_CTS", "MAN", "MORV"},
        {"HSM_ECDSA", "HSM_ECDSA_MANUFACTURER", "MORV"},
        {"HSM_ECDSA", "HSM_ECDSA_d", ""},
        {"HSM_ECDSA", "HSM_ECDSA_GNT", ""},
        {"HSM_ECDSA", "HSM_ECDSA_PUBKEY_EXPIRY", "20990115T140000Z"},
        {"HSM_ECDSA", "HSM_ECDSA_NONCE", ""},
        {"HSM_ECDSA", "HSM_ECDSA_RECTYPE", "SMMAN.1"},
        {"HSM_ECDSA", "HSM_ECDSA_PKID", ""},
        {"HSM_ECDSA", "HSM_ECDSA_Q", ""},
        {"HSM_ECDSA", "HSM_ECDSA_PUBKEY_MAN", ""},
        {"HSM_ECDH", "HSM_ECDH_HWID", "MORV-ZUB-1"},
        {"HSM_ECDH", "HSM_ECDH_FWID", "STS6-001"},
        {"HSM_ECDH", "HSM_ECDH_MID", "81000006"},
        {"HSM_ECDH", "HSM_ECDH_d", ""},
        {"HSM_ECDH", "HSM_ECDH_GNT", ""},
        {"HSM_ECDH", "HSM_ECDH_PUBKEY_EXPIRY", "99991231T115959Z"},
        {"HSM_ECDH", "HSM_ECDH_NONCE", ""},
        {"HSM_ECDH", "HSM_ECDH_RECTYPE", "SMID.1"},
        {"HSM_ECDH", "HSM_ECDH_ID_SM", ""},
        {"HSM_ECDH", "HSM_ECDH_Q", ""},
        {"HSM_ECDH", "HSM_ECDH_PUBKEY_SM", ""},
        {"VKLOADRESP_KEYS", "VKLOADREQ_dE", ""},
        {"VKLOADRESP_KEYS", "VKLOADREQ_QE", ""},
        {"VKLOADRESP_KEYS", "VKLOADREQ_KEK", ""},
        {"VKLOADRESP_KEYS", "VKLOADREQ_QKMC", ""},
    };
    for (auto& e : KeyLoadReferences()) out.push_back(e);
    out.push_back({"VKLOADRESP_KEYS", "VKLOADREQ_VK_NONCE", std::string(factory::kVkNonce)});
    out.push_back({"VKLOADREQ_KEYS", "VKLOADREQ_TVP_KMC", ""});
    out.push_back({"KMC_ECDH", "KMC_ECDH_IDKMC", ""});
    return out;
}

TEST(FactoryDefaults, EveryFileHoldsItsTableInOrder) {
    test::TestModule m;
    const auto& p = m.ctx.paths;
    const struct {
        const std::string& file;
        Entries expected;
    } files[] = {
        {p.log, {{"LOG0", "TIMESTAMP", "20181201T080000Z"}, {"LOG0", "EVENTTYPE", "none"}, {"LOG0", "MESSAGE", "none"}}},
        {p.config, kConfig},
        {p.registers, RegisterTable()},
        {p.deterministic, DeterministicTable()},
        {p.ephemeral, EphemeralTable()},
    };
    for (const auto& f : files) {
        ASSERT_TRUE(WriteFactoryDefaults(p, f.file)) << f.file;
        EXPECT_EQ(FileEntries(f.file), f.expected) << f.file;
        // The helpers read back what the table says (the first of any repeated key).
        for (const auto& e : f.expected) EXPECT_EQ(ReadIniValue(f.file, e.section, e.key), e.value) << e;
    }
}

TEST(FactoryDefaults, RefusesAFileThatIsNotOneOfTheFive) {
    test::TestModule m;
    const std::string other = m.dir.File("OTHER.INI");
    EXPECT_FALSE(WriteFactoryDefaults(m.ctx.paths, other));
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST(EnsureSettingsFiles, CreatesTheMissingFilesInOrderAndStopsAtTheFirstFailure) {
    struct Case {
        std::string SettingsPaths::*blocked;  // pointed below a plain file, so it cannot be created
        const char* message;
        int created;  // how many of registers, config, ephemeral, deterministic exist afterwards
    };
    const Case cases[] = {
        {nullptr, nullptr, 4},
        {&SettingsPaths::registers, "Could Not Create ZUB6 INI File - Call Your Administrator!", 0},
        {&SettingsPaths::config, "Could Not Create config INI File - Call Your Administrator!", 1},
        {&SettingsPaths::ephemeral, "Could Not Create ephemeral INI File - Call Your Administrator!", 2},
        {&SettingsPaths::deterministic, "Could Not Create deterministic INI File - Call Your Administrator!", 3},
    };
    for (const auto& c : cases) {
        test::TestModule m;
        test::WriteFile(m.dir.File("PLAIN"), "");
        if (c.blocked) m.ctx.paths.*c.blocked = m.dir.File("PLAIN") + "/FILE.INI";
        const bool ok = EnsureSettingsFiles(m.ctx);
        EXPECT_EQ(ok, c.blocked == nullptr);
        const std::string* order[] = {&m.ctx.paths.registers, &m.ctx.paths.config, &m.ctx.paths.ephemeral,
                                      &m.ctx.paths.deterministic};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(std::filesystem::exists(*order[i]), i < c.created) << *order[i];
        EXPECT_FALSE(std::filesystem::exists(m.ctx.paths.log));
        if (c.message) {
            EXPECT_EQ(m.dialogs.messages, std::vector<std::string>{c.message});
            EXPECT_EQ(m.dialogs.exitCodes, std::vector<int>{1});
        } else {
            EXPECT_TRUE(m.dialogs.messages.empty());
            EXPECT_TRUE(m.dialogs.exitCodes.empty());
        }
    }
}

TEST(EnsureSettingsFiles, RecreatesOnlyTheDeletedFileAndNeverCompletesAnExistingOne) {
    test::TestModule m;
    const auto& p = m.ctx.paths;
    ASSERT_TRUE(EnsureSettingsFiles(m.ctx));
    const std::string freshEphemeral = test::ReadFile(p.ephemeral);
    ASSERT_TRUE(WriteIniValue(p.ephemeral, "HSM_ECDH", "HSM_ECDH_d", "AB"));
    ASSERT_TRUE(WriteIniValue(p.deterministic, "HSM_ECDH", "HSM_ECDH_d", "CD"));
    ASSERT_TRUE(EraseSection(p.registers, "VKREG05"));
    test::WriteFile(p.config, "[SETUP]\nSMTYPE=tsm500\n");
    const std::string registers = test::ReadFile(p.registers);
    const std::string deterministic = test::ReadFile(p.deterministic);
    std::filesystem::remove(p.ephemeral);

    ASSERT_TRUE(EnsureSettingsFiles(m.ctx));
    EXPECT_EQ(test::ReadFile(p.ephemeral), freshEphemeral);
    EXPECT_EQ(test::ReadFile(p.registers), registers);
    EXPECT_EQ(test::ReadFile(p.deterministic), deterministic);
    EXPECT_EQ(test::ReadFile(p.config), "[SETUP]\nSMTYPE=tsm500\n");
    EXPECT_EQ(ReadIniValue(p.config, "COMPORT", "COMPORT"), "NULL");
}

}  // namespace
}  // namespace zub6
