// Every section and key of a settings file in the order they stand, for showing the stored state.
// Read-only; the first occurrence of a section or key counts, as for every read.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zub6::control {

struct ListedSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;  // key, value (blanks around both trimmed)
};

// Empty for a missing file; ReadFailure for one that cannot be read.
std::vector<ListedSection> ListSettings(const std::string& file);

}  // namespace zub6::control
