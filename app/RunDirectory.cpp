#include "RunDirectory.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace zub6 {

bool EnterRunDirectory(const std::string& path, std::string& problem) {
    // Only the last component: a missing parent is more likely a mistyped path than a wish for a tree.
    // 0700: the settings files hold key material; the umask may only narrow it.
    if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
        problem = std::string("cannot create ") + path + ": " + std::generic_category().message(errno);
        return false;
    }
    std::error_code error;
    std::filesystem::current_path(path, error);
    if (error) {
        problem = std::string("cannot run in ") + path + ": " + error.message();
        return false;
    }
    return true;
}

}  // namespace zub6
