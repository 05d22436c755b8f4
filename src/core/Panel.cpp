/*
 * The maps are keyed by component name and use transparent comparison, so a lookup by string_view
 * builds no temporary string. Reads of an unknown name return shared static empties and insert
 * nothing, while writes create the entry on first use. Every mutating method ends by calling
 * Changed(name), which runs each listener synchronously in subscription order.
 */
#include "core/Panel.h"

#include <utility>

#include "core/ComponentNames.h"

namespace zub6 {

namespace {

// Design values of the window's controls.
constexpr std::pair<const char*, const char*> kDesignTexts[] = {
    {component::Title, "ZUB Ver 6.0 (STS6)"},
    {component::HSM_ECDH_INI_MID, "06000001"},
    {component::HSM_ECDH_INI_FWID, "STS6-001"},
    {component::HSM_ECDH_INI_HWID, "Doviz-ZUB-1"},
    {component::PortNumber, "5100"},
    {component::ComboBox1, "1"},
    {component::KEKSlotIDLabel, "None"},
    {component::KEKSlotStatus, "Active"},
    {component::DKM_Counter, "00000001"},
};

}  // namespace

Panel::Panel() {
    // Each text is made whole in its place, not assigned into an empty string: GCC 12 at -O3 (the Release
    // build) takes the assignment inside std::string for an overlapping copy and warns (-Wrestrict, a
    // known false positive of that compiler), which the project's builds treat as an error.
    for (const auto& [name, text] : kDesignTexts) texts_.emplace(name, text);
}

const std::string& Panel::Text(std::string_view name) const {
    // A static empty string keeps the returned reference valid for unknown names.
    static const std::string kEmpty;
    const auto it = texts_.find(name);
    return it == texts_.end() ? kEmpty : it->second;
}

void Panel::SetText(std::string_view name, std::string value) {
    auto it = texts_.find(name);
    // A missing name gets an entry first, so both the new and the existing case end in the same
    // move assignment.
    if (it == texts_.end()) it = texts_.emplace(std::string(name), std::string()).first;
    it->second = std::move(value);
    // Notifies even when the value is unchanged.
    Changed(name);
}

const std::vector<std::string>& Panel::PaneLines(std::string_view name) const {
    static const std::vector<std::string> kEmpty;
    const auto it = panes_.find(name);
    return it == panes_.end() ? kEmpty : it->second.lines;
}

Panel::PaneProgress Panel::Progress(std::string_view name) const {
    const auto it = panes_.find(name);
    // A pane never written reports {0, 0}.
    return it == panes_.end() ? PaneProgress{} : it->second.progress;
}

std::string Panel::PaneText(std::string_view name) const {
    std::string out;
    const auto& lines = PaneLines(name);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Newlines go only between lines: "a","b" gives "a\nb", and an empty pane gives "".
        if (i) out.push_back('\n');
        out += lines[i];
    }
    return out;
}

Panel::Pane& Panel::PaneNamed(std::string_view name) {
    auto it = panes_.find(name);
    if (it == panes_.end()) it = panes_.emplace(std::string(name), Pane{}).first;
    return it->second;
}

void Panel::AppendLine(std::string_view name, std::string line) {
    Pane& pane = PaneNamed(name);
    // appended still counts dropped lines, so a reader that saw appended=a and now sees b with the
    // same resets knows the newest b-a lines are new, up to lines.size().
    if (pane.lines.size() >= kMaxPaneLines) pane.lines.erase(pane.lines.begin());
    pane.lines.push_back(std::move(line));
    ++pane.progress.appended;
    Changed(name);
}

void Panel::ClearPane(std::string_view name) {
    Pane& pane = PaneNamed(name);
    pane.lines.clear();
    // A larger resets count with appended at 0 tells a remembering reader to reread the whole
    // pane.
    pane.progress = {pane.progress.resets + 1, 0};
    Changed(name);
}

void Panel::SetPaneText(std::string_view name, std::string_view text) {
    Pane& pane = PaneNamed(name);
    auto& lines = pane.lines;
    lines.clear();
    pane.progress = {pane.progress.resets + 1, 0};
    std::size_t start = 0;
    // A trailing "\n" adds no empty last line: "a\nb\n" gives ["a","b"], "a\n\nb" gives
    // ["a","","b"], "\n" gives [""], and "" gives none.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            if (start < text.size()) lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    Changed(name);
}

void Panel::Changed(std::string_view component) const {
    for (const auto& listener : listeners_) listener(component);
}

}  // namespace zub6
