// The five settings files, by full path, formed once at start-up from the working directory.
#pragma once

#include <string>

namespace zub6 {

struct SettingsPaths {
    std::string registers;      // ZUB6.INI
    std::string config;         // ZUB6CONF.INI
    std::string ephemeral;      // ZUB6EPH.INI
    std::string deterministic;  // ZUB6DET.INI
    std::string log;            // ZUB6LOG.INI

    static SettingsPaths InDirectory(const std::string& directory);
};

}  // namespace zub6
