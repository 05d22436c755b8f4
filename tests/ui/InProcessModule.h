// The module's link in this process over real settings files, real sockets and real pseudo-terminals:
// the link as the executable assembles it, with the machine's serial-port inventory fixed by the test
// (what a machine reports differs from one to the next).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "link/Dispatcher.h"
#include "link/LinkController.h"
#include "link/qt/ModuleLink.h"
#include "link/qt/QtPortDriver.h"
#include "pos/PosClient.h"
#include "store/IniFile.h"
#include "support/TestModule.h"

namespace zub6::test {

struct InProcessModule {
    InProcessModule() {
        qt.SetSerialInventory([] { return std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS2", "/dev/ttyUSB0"}; });
    }

    // A configuration value set before start-up, as a hand edit would.
    void Configure(std::string_view section, std::string_view key, std::string_view value) {
        EXPECT_TRUE(WriteIniValue(m.ctx.paths.config, section, key, value));
    }
    std::string Config(std::string_view section, std::string_view key) const {
        return ReadIniValue(m.ctx.paths.config, section, key);
    }

    TestModule m;
    ModuleLink assembled{m.ctx};
    QtPortDriver& qt = assembled.driver;
    Dispatcher& dispatcher = assembled.dispatcher;
    LinkController& link = assembled.link;
};

// Serves the module's events until done() holds or the bound runs out; done() at the end.
template <typename Done>
bool ServeUntil(Done done, int boundMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < boundMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs f (a POS talking to the module) on another thread while this one serves the module's events.
template <typename F>
auto WhileServing(F f) {
    auto result = std::async(std::launch::async, std::move(f));
    QElapsedTimer clock;
    clock.start();
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return result.get();
}

// One command from a POS over TCP to 127.0.0.1:port, served by this thread; the reply text, or what failed.
inline std::string AskOverTcp(std::uint16_t port, const std::string& command) {
    return WhileServing([port, command] {
        std::string error;
        auto client = pos::PosClient::ConnectTcp("127.0.0.1", port, 5000, error);
        if (!client) return "no connection: " + error;
        const auto outcome = client->Transact(command, 5000);
        return outcome.status == pos::Status::Ok ? outcome.reply.text : "failed: " + outcome.error;
    });
}

inline std::string AskOverSerial(const std::string& device, const std::string& command) {
    return WhileServing([device, command] {
        std::string error;
        auto client = pos::PosClient::OpenSerial(device, 9600, error);
        if (!client) return "no port: " + error;
        const auto outcome = client->Transact(command, 5000);
        return outcome.status == pos::Status::Ok ? outcome.reply.text : "failed: " + outcome.error;
    });
}

}  // namespace zub6::test
