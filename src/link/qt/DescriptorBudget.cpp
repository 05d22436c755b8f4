#include "link/qt/DescriptorBudget.h"

#include <QtGlobal>

#include <algorithm>
#include <filesystem>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace zub6 {
namespace {

// How many more descriptors the process may open; -1 when there is no telling.
int DescriptorsLeft() {
#ifdef Q_OS_UNIX
    rlimit limit{};
    std::error_code error;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    int open = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
        ++open;
    if (error) return -1;
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 30)) - open;
#else
    return -1;
#endif
}

}  // namespace

void DescriptorBudget::Count() {
    const int left = DescriptorsLeft();
    // At least one connection, whatever the limit: a module nobody can reach serves nothing.
    room_ = left < 0 ? -1 : std::max(1, left - kReservedDescriptors + held_);
}

bool DescriptorBudget::Take() {
    if (room_ >= 0 && held_ >= room_) return false;
    ++held_;
    return true;
}

void DescriptorBudget::Give() {
    if (held_ > 0) --held_;
}

}  // namespace zub6
