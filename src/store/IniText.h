// The text format of the settings files: lines, "[section]" headers and "key=value" lines.
// Names match without regard to ASCII case and surrounding blanks; the first occurrence of a section
// or key counts. Bytes are kept as they are, line ends (LF or CRLF) included.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub6 {

// Read-only look-ups straight over file contents.
std::optional<std::string_view> FindIniValue(std::string_view contents, std::string_view section, std::string_view key);
bool IniSectionHasKeys(std::string_view contents, std::string_view section);

// True when the names and the value can be written as one header and one key line that read back as
// the same names: no line breaks anywhere, no "]" in the section, no "=" in the key, and a key that
// does not start like a header.
bool IsWritableIniEntry(std::string_view section, std::string_view key, std::string_view value);

// A file's lines, edited in place and turned back into text.
class IniText {
public:
    explicit IniText(std::string_view contents);

    // Replaces the first occurrence of the key in the first occurrence of the section, else adds the key
    // after the section's last key line, else adds the section at the end.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // Removes every occurrence of the section, header and lines up to the next header.
    // False when the section does not occur.
    bool EraseSection(std::string_view section);
    // Removes every line of the key in the first occurrence of the section (the one reads look in), so
    // that the key reads as absent; the header stays. False when the key is not there.
    bool EraseKey(std::string_view section, std::string_view key);

    std::string Text() const;

private:
    struct Line {
        std::string text;      // without its line end
        std::string_view end;  // "", "\n" or "\r\n"
    };
    std::optional<std::size_t> FindHeader(std::string_view section) const;
    std::size_t SectionEnd(std::size_t header) const;  // index of the next header, or the line count
    void Insert(std::size_t at, std::string text);

    std::vector<Line> lines_;
    std::string_view newline_;  // the file's own line end, for lines this class adds
};

}  // namespace zub6
