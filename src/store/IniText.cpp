// Parsing and editing of the settings file text.
#include "store/IniText.h"

namespace zub6 {
namespace {

constexpr std::string_view kLf = "\n";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCr = "\r";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// The name of a "[name]" line; a line whose first non-blank character is "[" is never a key line.
bool IsHeaderLike(std::string_view line) {
    line = Trim(line);
    return !line.empty() && line.front() == '[';
}

std::optional<std::string_view> HeaderName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::string_view line) {
    if (IsHeaderLike(line)) return std::nullopt;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return KeyLine{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

// Splits contents into lines; the last line may lack a line end.
class LineReader {
public:
    explicit LineReader(std::string_view contents) : rest_(contents) {}
    bool Next(std::string_view& text, std::string_view& end) {
        if (rest_.empty()) return false;
        const std::size_t lf = rest_.find('\n');
        if (lf == std::string_view::npos) {
            // A file cut between the CR and the LF of its last line: the CR still ends the line.
            const bool cr = rest_.back() == '\r';
            text = cr ? rest_.substr(0, rest_.size() - 1) : rest_;
            end = cr ? kCr : std::string_view();
            rest_ = {};
            return true;
        }
        const bool crlf = lf > 0 && rest_[lf - 1] == '\r';
        text = rest_.substr(0, crlf ? lf - 1 : lf);
        end = crlf ? kCrLf : kLf;
        rest_.remove_prefix(lf + 1);
        return true;
    }

private:
    std::string_view rest_;
};

// Calls visit(key line) for each key line of the first occurrence of the section until it returns true.
template <typename Visit>
bool VisitFirstSection(std::string_view contents, std::string_view section, Visit visit) {
    LineReader reader(contents);
    std::string_view text, end;
    bool inside = false;
    while (reader.Next(text, end)) {
        if (const auto name = HeaderName(text)) {
            if (inside) return false;  // the first occurrence has ended
            inside = SameName(*name, section);
            continue;
        }
        if (!inside) continue;
        if (const auto line = ParseKeyLine(text); line && visit(*line)) return true;
    }
    return false;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::optional<std::string_view> FindIniValue(std::string_view contents, std::string_view section,
                                             std::string_view key) {
    std::optional<std::string_view> found;
    VisitFirstSection(contents, section, [&](const KeyLine& line) {
        if (!SameName(line.key, key)) return false;
        found = line.value;
        return true;
    });
    return found;
}

bool IniSectionHasKeys(std::string_view contents, std::string_view section) {
    return VisitFirstSection(contents, section, [](const KeyLine&) { return true; });
}

bool IsWritableIniEntry(std::string_view section, std::string_view key, std::string_view value) {
    return !HasLineBreak(section) && !HasLineBreak(key) && !HasLineBreak(value) &&
           section.find(']') == std::string_view::npos && key.find('=') == std::string_view::npos && !IsHeaderLike(key);
}

IniText::IniText(std::string_view contents) {
    LineReader reader(contents);
    std::string_view text, end;
    while (reader.Next(text, end)) {
        if (newline_.empty() && (end == kLf || end == kCrLf)) newline_ = end;
        lines_.push_back(Line{std::string(text), end});
    }
    if (newline_.empty()) newline_ = kLf;
}

std::optional<std::size_t> IniText::FindHeader(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = HeaderName(lines_[i].text);
        if (name && SameName(*name, section)) return i;
    }
    return std::nullopt;
}

std::size_t IniText::SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && !HeaderName(lines_[i].text)) ++i;
    return i;
}

void IniText::Insert(std::size_t at, std::string text) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), newline_});
}

void IniText::Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string keyLine = std::string(Trim(key)) + "=" + std::string(Trim(value));
    const auto header = FindHeader(section);
    if (!header) {
        if (!lines_.empty() && !Trim(lines_.back().text).empty()) Insert(lines_.size(), "");
        // A character, not a one-letter string, in front: GCC 12 at -O3 takes "x" + std::string for an
        // overlapping copy (a false -Wrestrict), which the project's -Werror builds refuse.
        Insert(lines_.size(), '[' + std::string(Trim(section)) + "]");
        Insert(lines_.size(), std::move(keyLine));
        return;
    }
    const std::size_t end = SectionEnd(*header);
    std::size_t after = *header;  // the line the new key follows
    for (std::size_t i = *header + 1; i < end; ++i) {
        const auto line = ParseKeyLine(lines_[i].text);
        if (!line) continue;
        if (SameName(line->key, key)) {
            // Keep the key as the file spells it; only the value changes.
            std::string& text = lines_[i].text;
            text.resize(text.find('=') + 1);
            text += Trim(value);
            return;
        }
        after = i;
    }
    Insert(after + 1, std::move(keyLine));
}

bool IniText::EraseSection(std::string_view section) {
    bool erased = false;
    while (const auto header = FindHeader(section)) {
        const std::size_t end = SectionEnd(*header);
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(end));
        erased = true;
    }
    return erased;
}

bool IniText::EraseKey(std::string_view section, std::string_view key) {
    const auto header = FindHeader(section);
    if (!header) return false;
    bool erased = false;
    for (std::size_t i = SectionEnd(*header); i-- > *header + 1;) {
        const auto line = ParseKeyLine(lines_[i].text);
        if (!line || !SameName(line->key, key)) continue;
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
        erased = true;
    }
    return erased;
}

std::string IniText::Text() const {
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i].text;
        // A last line without a line end gets one as soon as a line follows it; one cut after its CR gets
        // the LF that completes it, so a CR inside its value stays part of the value.
        const std::string_view end = lines_[i].end;
        const bool last = i + 1 == lines_.size();
        out += last ? end : end == kCr ? kCrLf : end.empty() ? newline_ : end;
    }
    return out;
}

}  // namespace zub6
