// Lists a settings file's key lines in file order, to compare whole files with tables.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "support/TestModule.h"

namespace zub6::test {

struct FileEntry {
    std::string section, key, value;
    bool operator==(const FileEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FileEntry& e) {
    return out << "[" << e.section << "] " << e.key << "=" << e.value;
}

// The files under test are written by the module itself: "[name]" headers and "key=value" lines. Lines
// starting with ";" are the golden files' comments.
inline std::vector<FileEntry> FileEntries(const std::string& path) {
    std::vector<FileEntry> entries;
    std::istringstream in(ReadFile(path));
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == ';') continue;
        if (!line.empty() && line.front() == '[') {
            section = line.substr(1, line.find(']') - 1);
        } else if (const auto eq = line.find('='); eq != std::string::npos) {
            entries.push_back({section, line.substr(0, eq), line.substr(eq + 1)});
        }
    }
    return entries;
}

}  // namespace zub6::test
