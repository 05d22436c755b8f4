// One real zub6 with its control plane, in a directory of its own, on ports the system picked a moment
// before, for the control plane's end-to-end tests; and the values those tests share.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>

#include <memory>
#include <string>
#include <vector>

#include "pos/PosClient.h"
#include "support/HttpClient.h"
#include "support/ModuleProcess.h"
#include "support/TestModule.h"

namespace zub6::control::test {

// How long a POS waits for a reply that comes: long enough for any on loopback.
inline constexpr int kReplyWaitMs = 10000;
// A credit token as the POS sends it; the vend moves the counter.
inline constexpr char kCredit[] = "SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~";
// The five settings files, named as on disk.
inline constexpr const char* kSettingsFiles[] = {"ZUB6.INI", "ZUB6CONF.INI", "ZUB6EPH.INI", "ZUB6DET.INI",
                                                 "ZUB6LOG.INI"};

// Where a module on TCP listens: on loopback only, or on every local address as it does by default (a
// dual-stack listener, which a POS on 127.0.0.1 reaches as an IPv4-mapped peer).
enum class Listen { Loopback, AllAddresses };

struct ControlledModule {
    explicit ControlledModule(Listen where = Listen::Loopback) : listen(where) {}
    // A module that came up must end cleanly, unless the test stopped it and looked at its exit itself.
    ~ControlledModule() {
        if (Ready() && !stopped) {
            EXPECT_EQ(process->Stop(), 0);
        }
    }
    ControlledModule(const ControlledModule&) = delete;
    ControlledModule& operator=(const ControlledModule&) = delete;

    // Starts it with its conditions accepted, on TCP on posPort, with the extra flags after.
    [[nodiscard]] ::testing::AssertionResult Start(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> link = {"--protocol", "tcp", "--tcp-port", std::to_string(posPort)};
        if (listen == Listen::Loopback) link.insert(link.end(), {"--listen-address", "127.0.0.1"});
        return StartOn(std::move(link), extra);
    }
    // The same on the link these flags name: the serial line, or TCP on a port the module picks.
    [[nodiscard]] ::testing::AssertionResult StartOn(std::vector<std::string> link,
                                                     const std::vector<std::string>& extra = {}) {
        link.insert(link.end(), {"--accept-conditions", "--control-port", std::to_string(httpPort)});
        link.insert(link.end(), extra.begin(), extra.end());
        process = std::make_unique<e2e::ModuleProcess>(dir.path().string(), link);
        if (process->Ready()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the module did not start\n" << process->Output() << process->Errors();
    }

    bool Ready() const { return process && process->Ready(); }

    // SIGTERM: its exit code, or -1 when it did not end normally in time.
    int Stop() {
        stopped = true;
        return process->Stop();
    }

    std::unique_ptr<pos::PosClient> Connect(int mode = 0, std::string tag = {}) const {
        std::string error;
        auto client = pos::PosClient::ConnectTcp("127.0.0.1", posPort, kReplyWaitMs, error, mode, std::move(tag));
        EXPECT_TRUE(client) << error;
        return client;
    }

    // A fault rule added (a fatal failure, for HasFatalFailure(), when it is refused).
    void AddRule(const QByteArray& rule) {
        const auto answer = http.Call("POST", "/faults", rule);
        ASSERT_EQ(answer.status, 201) << rule.toStdString() << ": " << answer.body.toStdString();
    }

    // The counter as GET /state shows it.
    std::string Counter() { return http.Get("/state").json.value("counter").toString().toStdString(); }

    Listen listen;
    zub6::test::TempDir dir;
    std::uint16_t posPort = e2e::FreeTcpPort();
    std::uint16_t httpPort = e2e::FreeTcpPort();
    HttpClient http{httpPort};
    std::unique_ptr<e2e::ModuleProcess> process;
    bool stopped = false;
};

}  // namespace zub6::control::test
