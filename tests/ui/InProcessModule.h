// The module's link in this process over real settings files, real sockets and real pseudo-terminals:
// the Qt port driver, the dispatcher and the link controller, with the machine's serial-port inventory
// fixed by the test (what a machine reports differs from one to the next).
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
#include "link/qt/QtPortDriver.h"
#include "pos/PosClient.h"
#include "store/IniFile.h"
#include "support/TestModule.h"

namespace zub6::test {

// The real driver, except that the list of serial ports is the test's.
class ListedSerialPorts final : public PortDriver {
public:
    explicit ListedSerialPorts(QtPortDriver& real) : real_(real) {}
    std::vector<std::string> devices;

    bool OpenSerial(const std::string& device, int baud) override { return real_.OpenSerial(device, baud); }
    void CloseSerial() override { real_.CloseSerial(); }
    bool SerialIsOpen() const override { return real_.SerialIsOpen(); }
    bool ListenTcp(const std::string& address, std::uint16_t port, std::string& error) override {
        return real_.ListenTcp(address, port, error);
    }
    void CloseTcp() override { real_.CloseTcp(); }
    bool TcpIsListening() const override { return real_.TcpIsListening(); }
    std::uint16_t TcpListeningPort() const override { return real_.TcpListeningPort(); }
    std::vector<std::string> SerialDevices() override { return devices; }
    std::string FirstLocalIPv4() override { return real_.FirstLocalIPv4(); }
    void SetSerialMatcherEnabled(bool enabled) override { real_.SetSerialMatcherEnabled(enabled); }
    void SetTcpMatcherEnabled(bool enabled) override { real_.SetTcpMatcherEnabled(enabled); }
    void SetMaxConnections(int limit) override { real_.SetMaxConnections(limit); }

private:
    QtPortDriver& real_;
};

struct InProcessModule {
    InProcessModule() {
        qt.SetDispatcher(&dispatcher);
        qt.SetServerErrorHandler([this] { link.ListenAgainAfterServerError(); });
        qt.SetSerialLostHandler([this] { link.SerialPortLost(); });
        ports.devices = {"/dev/ttyS0", "/dev/ttyS2", "/dev/ttyUSB0"};
    }

    // A configuration value set before start-up, as a hand edit would.
    void Configure(std::string_view section, std::string_view key, std::string_view value) {
        EXPECT_TRUE(WriteIniValue(m.ctx.paths.config, section, key, value));
    }
    std::string Config(std::string_view section, std::string_view key) const {
        return ReadIniValue(m.ctx.paths.config, section, key);
    }

    TestModule m;
    QtPortDriver qt;
    ListedSerialPorts ports{qt};
    Dispatcher dispatcher{m.ctx, qt};
    LinkController link{m.ctx, ports};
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
