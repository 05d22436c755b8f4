/*
 * Splits a settings file into trimmed lines and keeps the first occurrence of each section, and of
 * each key within it, matching names without regard to case. It skips lines before the first
 * header, lines without '=', and everything under a repeated header.
 */
#include "control/SettingsListing.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "store/IniFile.h"

namespace zub6::control {
namespace {

// std::isspace also strips '\r', so lines ending in CRLF trim the same as LF lines.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::vector<ListedSection> ListSettings(const std::string& file) {
    const std::string contents = ReadSettingsText(file);  // empty when missing; ReadFailure when unreadable
    std::vector<ListedSection> sections;
    // This pointer only ever points at the last element of sections and is reassigned on every
    // header, so a later emplace_back that reallocates never leaves it dangling.
    ListedSection* current = nullptr;  // null: before the first header, or in a repeated section
    std::size_t at = 0;
    while (at < contents.size()) {
        std::size_t end = contents.find('\n', at);
        if (end == std::string::npos) end = contents.size();
        const std::string_view line = Trim(std::string_view(contents).substr(at, end - at));
        at = end + 1;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string_view name = Trim(line.substr(1, line.size() - 2));
            const bool seen = std::any_of(sections.begin(), sections.end(),
                                          [&](const ListedSection& s) { return SameName(s.name, name); });
            // For "[A]\nk=1\n[a]\nk=2", the second header matches "A", current becomes null, and
            // k=2 is never listed.
            current = seen ? nullptr : &sections.emplace_back(ListedSection{std::string(name), {}});
            continue;
        }
        const std::size_t equals = line.find('=');
        if (current == nullptr || equals == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, equals));
        const bool seen = std::any_of(current->values.begin(), current->values.end(),
                                      [&](const auto& kv) { return SameName(kv.first, key); });
        // Only the first '=' splits the line, so "k=a=b" lists key "k" with value "a=b".
        if (!seen) current->values.emplace_back(std::string(key), std::string(Trim(line.substr(equals + 1))));
    }
    return sections;
}

}  // namespace zub6::control
