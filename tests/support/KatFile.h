// Known-answer vector files (tests/data/kat/, found through ZUB6_KAT_DIR): "#" starts a comment line,
// "Name = value" lines make up one vector, a blank line ends it. A value in double quotes is text taken
// byte for byte; any other value is written as it is (hex digits, decimal numbers, names).
#pragma once

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Hex.h"

namespace zub6::test {

struct KatVector {
    std::string where;  // file and line of the vector's first field, for failure messages
    std::map<std::string, std::string> fields;

    // The value as written, without the quotes of a text value.
    std::string Text(const std::string& name) const {
        const auto it = fields.find(name);
        if (it == fields.end()) throw std::runtime_error(where + ": no field " + name);
        const std::string& v = it->second;
        return v.size() >= 2 && v.front() == '"' && v.back() == '"' ? v.substr(1, v.size() - 2) : v;
    }

    // The value's bytes: a text value's characters, else the hex digits decoded.
    zub6::Bytes Bytes(const std::string& name) const {
        const std::string& raw = fields.count(name) ? fields.at(name) : std::string();
        const std::string text = Text(name);
        if (!raw.empty() && raw.front() == '"') return zub6::Bytes(text.begin(), text.end());
        auto bytes = FromHex(text);
        if (!bytes) throw std::runtime_error(where + ": field " + name + " is not hex");
        return *bytes;
    }
};

// Every vector of tests/data/kat/<name>; throws when the file is missing, malformed or holds none.
inline std::vector<KatVector> ReadKatFile(const std::string& name) {
    const std::string path = std::string(ZUB6_KAT_DIR) + "/" + name;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<KatVector> vectors;
    bool open = false;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '#') continue;
        if (line.find_first_not_of(' ') == std::string::npos) {
            open = false;
            continue;
        }
        const auto eq = line.find(" = ");
        if (eq == std::string::npos) throw std::runtime_error(path + ":" + std::to_string(number) + ": no \" = \"");
        if (!open) vectors.push_back({name + ":" + std::to_string(number), {}});
        open = true;
        vectors.back().fields[line.substr(0, eq)] = line.substr(eq + 3);
    }
    if (vectors.empty()) throw std::runtime_error(path + " holds no vectors");
    return vectors;
}

}  // namespace zub6::test
