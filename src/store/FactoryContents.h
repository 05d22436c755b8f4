// The factory contents of each settings file, in the order they are written.
#pragma once

#include <vector>

#include "store/IniFile.h"

namespace zub6::factory {

std::vector<IniEntry> LogContents();
std::vector<IniEntry> ConfigContents();
std::vector<IniEntry> RegisterContents();
std::vector<IniEntry> DeterministicIdentityContents();
std::vector<IniEntry> EphemeralIdentityContents();

}  // namespace zub6::factory
