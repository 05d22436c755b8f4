// Fresh settings files compared entry by entry, in file order, with the golden files of
// tests/data/factory/; creation of the missing files at start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "FileEntries.h"
#include "store/FactoryDefaults.h"
#include "store/FactoryIdentity.h"
#include "store/IniFile.h"
#include "support/TestModule.h"

namespace zub6 {
namespace {

using test::FileEntries;
using test::FileEntry;

// The golden copy of a settings file: tests/data/factory/ holds one per file, under the file's own name.
std::vector<FileEntry> GoldenEntries(const std::string& settingsFile) {
    // Only the settings file's file name is kept, so whatever folder the test module places it in,
    // its golden copy is looked up by that name under ZUB6_FACTORY_DATA_DIR.
    return FileEntries(std::string(ZUB6_FACTORY_DATA_DIR) + "/" +
                       std::filesystem::path(settingsFile).filename().string());
}

// Any brace marks a golden value as a form. Such values are checked against the test identity
// rather than as literal text.
bool IsForm(const std::string& golden) { return golden.find('{') != std::string::npos; }

// A golden value is literal text, or a form in which "{hex:N}" stands for N upper-case hex digits and
// "{chars:N}" for any N characters.
bool MatchesGolden(const std::string& value, const std::string& golden) {
    // Turns the golden text into one regex: literal pieces escaped, each marker replaced by a
    // class with an exact repeat count. The value must then match it whole.
    static const std::regex marker(R"(\{(hex|chars):(\d+)\})");
    std::string pattern;
    auto literal = [&](std::string_view text) {
        for (const char c : text) {
            // Every character that is not a letter or digit is escaped, so "A.C" matches only
            // itself and "ABC" fails it. Letters and digits stay bare, since escaping them could
            // make classes such as \d.
            if (std::isalnum(static_cast<unsigned char>(c)) == 0) pattern += '\\';
            pattern += c;
        }
    };
    std::size_t at = 0;
    // Walks the markers left to right. at marks the end of the last marker, so the text between
    // two markers is added literally.
    for (auto it = std::sregex_iterator(golden.begin(), golden.end(), marker); it != std::sregex_iterator(); ++it) {
        literal(std::string_view(golden).substr(at, static_cast<std::size_t>(it->position()) - at));
        // "{hex:3}" becomes [0-9A-F]{3}, upper case only, so "X0f9" fails. "{chars:N}" becomes
        // [\s\S]{N}, which takes any character including line ends, where "." would not.
        pattern += ((*it)[1] == "hex" ? "[0-9A-F]{" : "[\\s\\S]{") + (*it)[2].str() + "}";
        at = static_cast<std::size_t>(it->position() + it->length());
    }
    // The text after the last marker, or the whole golden value when it has no marker.
    literal(std::string_view(golden).substr(at));
    // regex_match must cover the whole value, so "X0F" fails "X{hex:3}" for being one digit short.
    return std::regex_match(value, std::regex(pattern));
}

::testing::AssertionResult EntryMatches(const FileEntry& written, const FileEntry& golden) {
    // Section and key must be equal exactly, case included. Only the value may follow a form.
    if (written.section == golden.section && written.key == golden.key && MatchesGolden(written.value, golden.value))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << written << " where the golden file has " << golden;
}

TEST(FactoryDefaults, GoldenFormMatcher) {
    const struct {
        const char* value;
        const char* golden;
        bool matches;
    } cases[] = {
        {"ABC", "ABC", true},         {"ABD", "ABC", false},       {"", "", true},
        {"A.C", "A.C", true},         {"ABC", "A.C", false},  // literal text is not a pattern
        {"X0F9", "X{hex:3}", true},   {"X0f9", "X{hex:3}", false}, {"X0F", "X{hex:3}", false},
        {"a|b c", "{chars:5}", true}, {"a|b", "{chars:5}", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesGolden(c.value, c.golden), c.matches) << c.value << " ~ " << c.golden;
}

TEST(FactoryDefaults, EveryFileMatchesItsGoldenFileKeyByKeyInOrder) {
    test::TestModule m;
    const auto& p = m.ctx.paths;
    // Each of the five files is written fresh, parsed in file order and compared position by
    // position with its golden copy.
    for (const std::string& file : {p.log, p.config, p.registers, p.deterministic, p.ephemeral}) {
        ASSERT_TRUE(WriteFactoryDefaults(p, file)) << file;
        const auto written = FileEntries(file);
        const auto golden = GoldenEntries(file);
        // Without this check an empty golden list would leave nothing compared beyond the sizes.
        ASSERT_FALSE(golden.empty()) << "no golden file for " << file;
        EXPECT_EQ(written.size(), golden.size()) << file;
        // After a size mismatch the common prefix is still compared, so the first diverging entry
        // gets its own message.
        for (std::size_t i = 0; i < std::min(written.size(), golden.size()); ++i) {
            EXPECT_TRUE(EntryMatches(written[i], golden[i])) << file << ", entry " << i;
            // The read helper finds the same (the first of any repeated key).
            const FileEntry read{golden[i].section, golden[i].key,
                                 ReadIniValue(file, golden[i].section, golden[i].key)};
            // A key that repeats in the file reads back as its first occurrence.
            EXPECT_TRUE(EntryMatches(read, golden[i])) << file << ", read back";
        }
    }
}

// No factory value is generated per directory: what the golden files give only by form is the fixed
// test identity of FactoryIdentity.h.
TEST(FactoryDefaults, ValuesGivenByFormAreTheTestIdentity) {
    using namespace factory;
    test::TestModule m;
    const auto& p = m.ctx.paths;
    // The expected signature value is a fixed text followed by kVk2KeyLabel.
    const std::string sgn = "CTS 123457,4 VUDK BDT14 DKG04 " + std::string(kVk2KeyLabel);
    // Values carried by both the deterministic and the ephemeral file.
    const std::map<std::string, std::string> shared = {
        {"VKLOADREQ_VK1_NONCE", std::string(kVk1Nonce)},
        {"VKLOADREQ_VK2_NONCE", std::string(kVk2Nonce)},
        {"VKLOADREQ_VK2_SGN", sgn},
    };
    std::map<std::string, std::string> deterministic = {
        {"HSM_ECDSA_d", std::string(kManufacturerPrivate)},
        {"HSM_ECDSA_NONCE", std::string(kManufacturerNonce)},
        {"HSM_ECDSA_PKID", std::string(kManufacturerPkid)},
        {"HSM_ECDSA_Q", std::string(kManufacturerQ)},
        {"HSM_ECDSA_PUBKEY_MAN", std::string(kManufacturerRecord)},
        {"HSM_ECDH_d", std::string(kModulePrivate)},
        {"HSM_ECDH_NONCE", std::string(kModuleNonce)},
        {"HSM_ECDH_ID_SM", std::string(kModuleIdentity)},
        {"HSM_ECDH_Q", std::string(kModuleQ)},
        {"HSM_ECDH_PUBKEY_SM", std::string(kModuleRecord)},
        {"VKLOADREQ_dE", std::string(kRequestEphemeralPrivate)},
    };
    deterministic.insert(shared.begin(), shared.end());
    std::map<std::string, std::string> ephemeral = shared;
    // Only the ephemeral file carries VKLOADREQ_VK_NONCE.
    ephemeral.emplace("VKLOADREQ_VK_NONCE", std::string(kVkNonce));

    const struct {
        const std::string& file;
        const std::map<std::string, std::string>& values;
    } files[] = {{p.deterministic, deterministic}, {p.ephemeral, ephemeral}};
    for (const auto& f : files) {
        ASSERT_TRUE(WriteFactoryDefaults(p, f.file));
        std::size_t forms = 0;
        for (const auto& g : GoldenEntries(f.file)) {
            if (!IsForm(g.value)) continue;
            ++forms;
            const auto value = f.values.find(g.key);
            ASSERT_NE(value, f.values.end()) << g << " is given by form but has no test identity value";
            // Reads the first occurrence of the key, as entry matching does.
            EXPECT_EQ(ReadIniValue(f.file, g.section, g.key), value->second) << g;
        }
        // Each form must have an identity value (checked above), and the number of forms must
        // equal the number of identity values.
        EXPECT_EQ(forms, f.values.size()) << f.file;
    }
}

// A path that is none of the five settings files is refused and nothing is created at it.
TEST(FactoryDefaults, RefusesAFileThatIsNotOneOfTheFive) {
    test::TestModule m;
    const std::string other = m.dir.File("OTHER.INI");
    EXPECT_FALSE(WriteFactoryDefaults(m.ctx.paths, other));
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST(EnsureSettingsFiles, CreatesTheMissingFilesInOrderAndStopsAtTheFirstFailure) {
    struct Case {
        // A pointer to member, so one table can redirect any one of the four paths.
        std::string SettingsPaths::*blocked;  // pointed below a plain file, so it cannot be created
        const char* message;
        int created;  // how many of registers, config, ephemeral, deterministic exist afterwards
    };
    // The first row blocks nothing, so all four files appear. Each other row blocks one file;
    // created counts the files before it in creation order, so blocking config leaves only
    // registers.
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
        // Applies the member pointer to this module's paths. With nullptr every path stays as the
        // module gave it.
        if (c.blocked) m.ctx.paths.*c.blocked = m.dir.File("PLAIN") + "/FILE.INI";
        const bool ok = EnsureSettingsFiles(m.ctx);
        EXPECT_EQ(ok, c.blocked == nullptr);
        const std::string* order[] = {&m.ctx.paths.registers, &m.ctx.paths.config, &m.ctx.paths.ephemeral,
                                      &m.ctx.paths.deterministic};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(std::filesystem::exists(*order[i]), i < c.created) << *order[i];
        // The log file is never made here; it first appears with an event.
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
    // Every file now differs from a fresh one: changed values, a removed register section and a
    // config cut down to one key.
    ASSERT_TRUE(WriteIniValue(p.ephemeral, "HSM_ECDH", "HSM_ECDH_d", "AB"));
    ASSERT_TRUE(WriteIniValue(p.deterministic, "HSM_ECDH", "HSM_ECDH_d", "CD"));
    ASSERT_TRUE(EraseSection(p.registers, "VKREG05"));
    test::WriteFile(p.config, "[SETUP]\nSMTYPE=tsm500\n");
    const std::string registers = test::ReadFile(p.registers);
    const std::string deterministic = test::ReadFile(p.deterministic);
    // Only the ephemeral file is removed, and its earlier edit goes with it.
    std::filesystem::remove(p.ephemeral);

    // The ephemeral file comes back byte for byte as first created. The others keep their edits,
    // and the shortened config is not completed, so COMPORT still reads absent.
    ASSERT_TRUE(EnsureSettingsFiles(m.ctx));
    EXPECT_EQ(test::ReadFile(p.ephemeral), freshEphemeral);
    EXPECT_EQ(test::ReadFile(p.registers), registers);
    EXPECT_EQ(test::ReadFile(p.deterministic), deterministic);
    EXPECT_EQ(test::ReadFile(p.config), "[SETUP]\nSMTYPE=tsm500\n");
    EXPECT_EQ(ReadIniValue(p.config, "COMPORT", "COMPORT"), "NULL");
}

}  // namespace
}  // namespace zub6
