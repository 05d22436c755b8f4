// One real zub6 with its control plane, in a directory of its own, on ports the system picked a moment
// before: for tests that need more than one module at once (a replay against a second module).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pos/PosClient.h"
#include "support/HttpClient.h"
#include "support/ModuleProcess.h"
#include "support/TestModule.h"

namespace zub6::control::test {

inline constexpr int kPosReplyWaitMs = 10000;

struct ControlledModule {
    // Starts it (check Ready()) with its conditions accepted, on the link the flags name: by default TCP
    // on loopback.
    explicit ControlledModule(std::vector<std::string> link = {}) {
        if (link.empty())
            link = {"--protocol", "tcp", "--tcp-port", std::to_string(posPort), "--listen-address", "127.0.0.1"};
        std::vector<std::string> args = {"--accept-conditions", "--control-port", std::to_string(httpPort)};
        args.insert(args.end(), link.begin(), link.end());
        process = std::make_unique<e2e::ModuleProcess>(dir.path().string(), args);
    }
    ~ControlledModule() { EXPECT_EQ(process->Stop(), 0); }
    ControlledModule(const ControlledModule&) = delete;
    ControlledModule& operator=(const ControlledModule&) = delete;

    bool Ready() const { return process->Ready(); }

    std::unique_ptr<pos::PosClient> Connect(int mode = 0, std::string tag = {}) const {
        std::string error;
        auto client = pos::PosClient::ConnectTcp("127.0.0.1", posPort, kPosReplyWaitMs, error, mode, std::move(tag));
        EXPECT_TRUE(client) << error;
        return client;
    }

    zub6::test::TempDir dir;
    std::uint16_t posPort = e2e::FreeTcpPort();
    std::uint16_t httpPort = e2e::FreeTcpPort();
    HttpClient http{httpPort};
    std::unique_ptr<e2e::ModuleProcess> process;
};

}  // namespace zub6::control::test
