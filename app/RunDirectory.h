// The directory --dir names, entered before the directory lock: a folder that is missing is created
// (the last component only, mode 0700), so a test fixture can hand the module a fresh path.
#pragma once

#include <string>

namespace zub6 {

// Creates path when it is missing, then makes it the working directory. False with the reason in problem
// ("cannot create DIR: why", "cannot run in DIR: why") when either step fails.
bool EnterRunDirectory(const std::string& path, std::string& problem);

}  // namespace zub6
