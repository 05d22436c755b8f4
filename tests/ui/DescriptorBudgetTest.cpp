// The descriptor budget that the POS port and the control plane share, against this process's own file
// limit (lowered for the test, then put back) and real descriptors standing for connections.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "link/qt/DescriptorBudget.h"

namespace zub6 {
namespace {

int OpenDescriptors() {
    int open = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
    return open;
}

TEST(DescriptorBudget, KeepsTheReserveFreeAndCountsHeldPlacesWhenCountedAgain) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Room for three connections beside the reserve.
    const rlimit lowered{static_cast<rlim_t>(OpenDescriptors() + kReservedDescriptors + 3), saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    DescriptorBudget budget;
    budget.Count();
    EXPECT_EQ(budget.Room(), 3);
    std::vector<int> connections;
    while (budget.Take()) connections.push_back(::socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_EQ(connections.size(), 3u);
    // Counted again (a second listener starting) with three held: the same room, not three less.
    budget.Count();
    EXPECT_EQ(budget.Room(), 3);
    EXPECT_FALSE(budget.Take());
    ::close(connections.back());
    connections.pop_back();
    budget.Give();
    EXPECT_TRUE(budget.Take());
    for (const int fd : connections) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

}  // namespace
}  // namespace zub6
