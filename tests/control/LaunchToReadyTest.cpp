// Launch to ready as a test fixture sees it: the real zub6 started headless in a folder that does not
// exist yet, port 0 for the POS and the control plane; the time from starting the process to the first
// 200 answer of GET /health. The bound is the one the module promises a fixture on this machine; the best
// of three launches counts, so one launch that waited behind another process on a busy machine does not.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "support/ModuleProcess.h"
#include "support/TestModule.h"

namespace zub6::control::test {
namespace {

using zub6::e2e::ModuleProcess;

constexpr double kReadyBoundMs = 200;
constexpr int kGiveUpMs = 10000;

// The port on the "Control: http://127.0.0.1:PORT" line, once the module has printed it.
std::optional<std::uint16_t> ControlPort(const std::string& output) {
    const std::string prefix = "Control: http://127.0.0.1:";
    const std::size_t at = output.find(prefix);
    if (at == std::string::npos || output.find('\n', at) == std::string::npos) return std::nullopt;
    return static_cast<std::uint16_t>(std::stoi(output.substr(at + prefix.size())));
}

bool HealthAnswers200(std::uint16_t port) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", port);
    if (!socket.waitForConnected(100)) return false;
    socket.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    if (!socket.waitForBytesWritten(100)) return false;
    QByteArray answer;
    while (answer.size() < 12 && socket.waitForReadyRead(100)) answer += socket.readAll();
    return answer.startsWith("HTTP/1.1 200");
}

// Milliseconds from starting the process to the first 200 of /health; empty when it never came.
std::optional<double> LaunchToReadyMs() {
    zub6::test::TempDir parent;
    const std::string dir = (parent.path() / "module").string();
    QElapsedTimer clock;
    clock.start();
    ModuleProcess module(parent.path().string(),
                         {"--dir", dir, "--accept-conditions", "--protocol", "tcp", "--tcp-port", "0",
                          "--listen-address", "127.0.0.1", "--control-port", "0"},
                         e2e::Launch{{}, false});
    std::optional<std::uint16_t> port;
    while (clock.elapsed() < kGiveUpMs) {
        if (!port) port = ControlPort(module.Output());
        if (port && HealthAnswers200(*port)) {
            const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            EXPECT_EQ(module.Stop(), 0);
            return ms;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ADD_FAILURE() << "no 200 from /health within " << kGiveUpMs << " ms\n" << module.Output() << module.Errors();
    return std::nullopt;
}

TEST(LaunchToReady, HealthAnswersWithinTheBoundOfTheStart) {
    double best = kGiveUpMs;
    for (int launch = 1; launch <= 3; ++launch) {
        const auto ms = LaunchToReadyMs();
        ASSERT_TRUE(ms);
        std::cout << "launch " << launch << ": /health answered 200 after " << *ms << " ms" << std::endl;
        best = std::min(best, *ms);
    }
    EXPECT_LT(best, kReadyBoundMs);
}

}  // namespace
}  // namespace zub6::control::test
