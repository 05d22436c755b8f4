// The contents every settings file gets when it is created, and the start-up step that creates the
// missing ones.
#pragma once

#include <string>

#include "core/ModuleContext.h"
#include "core/SettingsPaths.h"
#include "core/WriteResult.h"

namespace zub6 {

// Writes the factory contents of `file`, which must be one of the five paths (failed for any other),
// in one write. Sections and keys of a file that already exists are replaced, all others kept.
WriteResult WriteFactoryDefaults(const SettingsPaths& paths, const std::string& file);

// Creates the register, configuration, ephemeral and deterministic identity files, in that order,
// where they are missing. When one cannot be created: shows its message, Terminate(1), false.
[[nodiscard]] bool EnsureSettingsFiles(ModuleContext& ctx);

}  // namespace zub6
