/*
 * Checks, applies and lists edits to the five settings files. SettingsFileNames and
 * SettingsFilePath pair each on-disk name with a path in SettingsPaths by position.
 * SettingEditProblem refuses any section, key or value that would not read back unchanged.
 * ApplySettingEdits then gathers the edits into one SettingsChange and commits it, reloads what
 * start-up shows, and moves the conditions gate from the stored flag. PublicSettings uses
 * IsPrivateSetting to strip keys from a ListSettings result.
 */
#include "control/SettingsEdit.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/ReadFailure.h"
#include "store/IniFile.h"
#include "store/IniNames.h"
#include "store/SettingsChange.h"
#include "ui/StartUp.h"

namespace zub6::control {
namespace {

// Each byte goes through unsigned char first, because std::toupper on a negative char (a Latin-1
// byte above 0x7f where char is signed) is undefined.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blank once leading and trailing blanks go, as every read trims names.
bool BlankName(std::string_view name) { return std::all_of(name.begin(), name.end(), IsBlank); }

bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// The keys of the key-load sections that hold session keys or the keys being loaded.
constexpr std::array<std::string_view, 5> kSessionKeys{ini::key::VKLOADREQ_dE, ini::key::VKLOADREQ_KEK,
                                                       ini::key::VKLOADREQ_MacKey, ini::key::VKLOADREQ_VK1,
                                                       ini::key::VKLOADREQ_VK2};

}  // namespace

const std::vector<std::string_view>& SettingsFileNames() {
    static const std::vector<std::string_view> names{"ZUB6.INI", "ZUB6CONF.INI", "ZUB6EPH.INI", "ZUB6DET.INI",
                                                     "ZUB6LOG.INI"};
    return names;
}

std::optional<std::string> SettingsFilePath(const SettingsPaths& paths, std::string_view name) {
    // This list must keep the order of SettingsFileNames, since a name's index picks its path:
    // "ZUB6EPH.INI" at index 2 gives paths.ephemeral.
    const std::array<const std::string*, 5> files{&paths.registers, &paths.config, &paths.ephemeral,
                                                  &paths.deterministic, &paths.log};
    const auto& names = SettingsFileNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (name == names[i]) return *files[i];
    return std::nullopt;
}

std::optional<std::string> SettingEditProblem(const SettingEdit& edit) {
    // Both calls return the same static vector, so begin and end belong to one range. The match is
    // exact and case-sensitive.
    if (!std::any_of(SettingsFileNames().begin(), SettingsFileNames().end(),
                     [&](std::string_view name) { return name == edit.file; })) {
        return "file: \"" + edit.file + "\" is not a settings file (ZUB6.INI, ZUB6CONF.INI, ZUB6EPH.INI, " +
               "ZUB6DET.INI, ZUB6LOG.INI)";
    }
    for (const auto& [field, name] : {std::pair<std::string_view, const std::string&>{"section", edit.section},
                                      std::pair<std::string_view, const std::string&>{"key", edit.key}}) {
        if (BlankName(name)) return std::string(field) + ": must not be empty or blank";
        if (HasControlCharacter(name)) return std::string(field) + ": must not hold a line break or control character";
    }
    if (edit.section.find(']') != std::string::npos) return "section: must not contain ']'";
    if (edit.key.find('=') != std::string::npos) return "key: must not contain '='";
    // Both finds give npos only for an all-blank key, which is refused above. Otherwise they are
    // equal when the first non-blank byte is '['. For "  [x" both are 2, and such a line would
    // read back as a header.
    if (edit.key.find_first_not_of(" \t") == edit.key.find('[')) return "key: must not begin with '['";
    // The three-character view holds the NUL as well, which a plain literal would stop before.
    if (edit.value && edit.value->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return "value: must not hold a line break or NUL";
    return std::nullopt;
}

WriteResult ApplySettingEdits(ModuleContext& ctx, const std::vector<SettingEdit>& edits) {
    SettingsChange change;
    for (const auto& edit : edits) {
        // An unknown name falls back to itself as the path; SettingEditProblem refuses such names
        // beforehand.
        const std::string path = SettingsFilePath(ctx.paths, edit.file).value_or(edit.file);
        if (edit.value)
            change.Set(path, edit.section, edit.key, *edit.value);
        else
            change.EraseKey(path, edit.section, edit.key);
    }
    try {
        // A failed commit returns at once, before anything is reloaded or the gate is touched.
        if (auto written = change.Commit(); !written) return written;
        WriteResult shown = RefreshFromSettings(ctx);
        // The conditions gate as start-up reads it: only "YES" and "NO" move it.
        const std::string accepted = ReadIniValue(ctx.paths.config, ini::section::CONDITIONS, ini::key::ACCEPTED);
        if (accepted == "YES" || accepted == "NO") {
            if (auto gate = SetAcceptConditions(ctx, accepted == "YES"); !gate) return gate;
        }
        return shown;
    } catch (const ReadFailure& failure) {
        return failure.AsWriteResult();
    }
}

bool IsPrivateSetting(std::string_view key) {
    const std::string name = Upper(key);
    const auto endsWith = [&](std::string_view end) {
        return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    // Names are compared upper-cased, so "sig_nonce" is private through NONCE and "priv_d" through
    // the "_D" ending.
    if (name == ini::key::VK || name == ini::key::ROMKEY || endsWith("_D") || name.find("NONCE") != std::string::npos)
        return true;
    return std::any_of(kSessionKeys.begin(), kSessionKeys.end(),
                       [&](std::string_view secret) { return name == Upper(secret); });
}

std::vector<ListedSection> PublicSettings(const std::string& file) {
    auto sections = ListSettings(file);
    for (auto& section : sections)
        std::erase_if(section.values, [](const auto& kv) { return IsPrivateSetting(kv.first); });
    return sections;
}

}  // namespace zub6::control
