// Many POS connections at once against the real zub6 for a bounded time, with one more connection that
// sends a flood of bytes that never ends a packet: every command is answered exactly once, on its own
// connection and in order, no reply is crossed, and the module's memory stays flat.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/LoadRun.h"
#include "support/ModuleProcess.h"
#include "support/PosConnection.h"
#include "support/TestModule.h"

namespace zub6::hardening {
namespace {

constexpr std::int64_t kFloodBytes = 32 << 20;
constexpr long kFlatKb = 16 << 10;  // far below the flood: a module that kept it would show it

class LoadTest : public ::testing::TestWithParam<int> {};

TEST_P(LoadTest, EveryCommandIsAnsweredOnceOnItsOwnConnectionAndMemoryStaysFlat) {
    test::TempDir dir;
    const std::uint16_t port = e2e::FreeTcpPort();
    e2e::ModuleProcess module(dir.path().string(), {"--protocol", "tcp", "--tcp-port", std::to_string(port),
                                                    "--listen-address", "127.0.0.1", "--accept-conditions"});
    ASSERT_TRUE(module.Ready()) << module.Output() << module.Errors();

    LoadOptions options;
    options.port = port;
    options.connections = GetParam();
    options.seconds = 2;
    options.pipeline = 3;
    options.seed = static_cast<std::uint32_t>(GetParam());
    options.floodBytes = kFloodBytes;
    options.modulePid = static_cast<long>(module.Pid());
    const LoadResult result = RunLoad(options);

    EXPECT_GT(result.answered, 0u);
    EXPECT_EQ(result.answered, result.sent) << result.firstProblem;
    EXPECT_EQ(result.lost, 0u);
    EXPECT_EQ(result.duplicated, 0u) << result.firstProblem;
    EXPECT_EQ(result.crossed, 0u) << result.firstProblem;
    EXPECT_EQ(result.wrong, 0u) << result.firstProblem;
    EXPECT_EQ(result.floodSent, static_cast<std::uint64_t>(kFloodBytes));
    ASSERT_GT(result.rssStartKb, 0);
#ifndef ZUB6_SANITIZED  // the sanitizers keep freed memory aside, so resident memory means little there
    EXPECT_LT(result.rssEndKb - result.rssStartKb, kFlatKb)
        << "resident memory grew from " << result.rssStartKb << " KiB to " << result.rssEndKb << " KiB";
#endif

    std::string error;
    auto after = PosConnection::Open(port, error);
    ASSERT_TRUE(after) << error;
    const auto reply = after->Transact("GL?RS");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->text, "GL!RS00");
}

INSTANTIATE_TEST_SUITE_P(Connections, LoadTest, ::testing::Values(1, 4, 16),
                         [](const auto& param) { return std::to_string(param.param); });

}  // namespace
}  // namespace zub6::hardening
