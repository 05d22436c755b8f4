/*
 * Maps a request path to an embedded console file, by a linear search of ConsoleFiles for a
 * matching name.
 */
#include "control/ConsoleFiles.h"

namespace zub6::control {

const EmbeddedFile* ConsoleFileAt(std::string_view path) {
    constexpr std::string_view kPrefix = "/console/";
    std::string_view name;
    if (path == "/") {
        name = "index.html";
    } else if (path.substr(0, kPrefix.size()) == kPrefix) {
        // The whole remainder is the name, so "/console/" looks up an empty name and
        // "/console/a/b" looks up "a/b".
        name = path.substr(kPrefix.size());
    } else {
        return nullptr;
    }
    for (const EmbeddedFile& file : ConsoleFiles())
        if (file.name == name) return &file;
    return nullptr;
}

}  // namespace zub6::control
