// What the misuse tests read of the module's process from outside: CPU time used and memory growth.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/LoadRun.h"
#include "support/ModuleProcess.h"

namespace zub6::hardening {

// CPU seconds the process has used (user and system).
inline double CpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) ticks += std::stol(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The descriptors the process has open.
inline int OpenDescriptors(qint64 pid) {
    int open = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error))
        ++open;
    return open;
}

inline long GrowthKb(const e2e::ModuleProcess& module, long beforeKb) { return ResidentKb(module.Pid()) - beforeKb; }

// The module's resident memory grew by less than the bound since beforeKb.
inline void ExpectGrowthBelow(const e2e::ModuleProcess& module, long beforeKb, long boundKb) {
#ifndef ZUB6_SANITIZED  // the sanitizers keep freed memory aside, so resident memory means little there
    EXPECT_LT(GrowthKb(module, beforeKb), boundKb);
#else
    static_cast<void>(module), static_cast<void>(beforeKb), static_cast<void>(boundKb);
#endif
}

}  // namespace zub6::hardening
