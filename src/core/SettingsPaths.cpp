/*
 * Builds the five settings-file paths from one working directory.
 */
#include "core/SettingsPaths.h"

namespace zub6 {

SettingsPaths SettingsPaths::InDirectory(const std::string& directory) {
    std::string base = directory;
    // A '/' is added only when missing; an empty directory leaves bare names such as "ZUB6.INI".
    if (!base.empty() && base.back() != '/') base.push_back('/');
    return SettingsPaths{base + "ZUB6.INI", base + "ZUB6CONF.INI", base + "ZUB6EPH.INI", base + "ZUB6DET.INI",
                         base + "ZUB6LOG.INI"};
}

}  // namespace zub6
