// Fault rules from a file, for --control-rules: a JSON list of rules as POST /faults takes them, or what
// GET /faults answered, saved ({"faults": [...], "order": "added", "seed": n or null}; its rules' `id` and
// `applied` are left aside, its seed is set). All are read before any is kept.
#pragma once

#include <cstddef>
#include <string>

#include "control/FaultRules.h"

namespace zub6::control {

// Largest rules file read: a thousand rules of the largest kind fit.
inline constexpr std::size_t kMaxRulesFileBytes = std::size_t{16} << 20;

// Adds the file's rules in their order; empty when done, else what is wrong, naming the rule by its index
// in the list (from 0) and the field ("rule at index 2: match.mnemonic: ..."), and nothing is added.
std::string LoadRulesFile(const std::string& path, FaultRules& rules);

}  // namespace zub6::control
