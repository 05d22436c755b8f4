// The port driver with the control plane as its exchange hook, in this process on real sockets: a reply
// a rule holds back is given up when its connection closes, at once rather than when it falls due,
// while the held replies of other connections still go out.
#include <gtest/gtest.h>

#include "control/ControlPlane.h"
#include "store/FactoryDefaults.h"
#include "support/ModuleProcess.h"
#include "ui/InProcessModule.h"
#include "ui/StartUp.h"

namespace zub6::control {
namespace {

using test::ServeUntil;

struct HookedModule : test::InProcessModule {
    HookedModule() {
        qt.SetExchangeHook(&plane);
        EXPECT_TRUE(EnsureSettingsFiles(m.ctx));
        Configure("SETUP", "SMTYPE", "TSM500");
        Configure("SETUP", "TCPPORT", std::to_string(port));
        Configure("SETUP", "LISTENADDRESS", "127.0.0.1");
        Configure("CONDITIONS", "ACCEPTED", "YES");
        EXPECT_TRUE(RunStartUp(m.ctx, link));
    }
    ~HookedModule() { qt.CloseTcp(); }

    std::unique_ptr<pos::PosClient> Send(const std::string& command) {
        std::string error;
        auto client = pos::PosClient::ConnectTcp("127.0.0.1", port, 5000, error);
        EXPECT_TRUE(client) << error;
        if (client) {
            EXPECT_TRUE(client->SendCommand(command));
        }
        return client;
    }

    ControlPlane plane{100};
    std::uint16_t port = e2e::FreeTcpPort();
};

TEST(DelayedDelivery, AConnectionThatClosesGivesUpItsHeldReplyAtOnceAndOthersStillGetTheirs) {
    HookedModule module;
    FaultRule rule;
    rule.action = FaultAction::Delay;
    rule.delayMs = 3000;
    rule.times.reset();
    ASSERT_TRUE(module.plane.faults.Add(rule));

    auto leaving = module.Send("SM?QD");
    auto staying = module.Send("GL?RS");
    ASSERT_TRUE(ServeUntil([&] { return module.plane.OpenExchanges() == 2; }, 2000));

    leaving->Close();
    EXPECT_TRUE(ServeUntil([&] { return module.plane.OpenExchanges() == 1; }, 1000));
    auto journaled = module.plane.journal.After(0, "", 10);
    ASSERT_EQ(journaled.size(), 1u);
    EXPECT_EQ(journaled[0].request, "SM?QD");
    EXPECT_EQ(journaled[0].reply, std::nullopt);
    EXPECT_EQ(journaled[0].fault, "delay");
    EXPECT_LT(journaled[0].micros, 2'000'000);

    // The other connection's reply goes out when it falls due.
    EXPECT_TRUE(ServeUntil([&] { return module.plane.OpenExchanges() == 0; }, 6000));
    const auto reply = staying->ReadReply(1000);
    EXPECT_EQ(reply.reply.text, "GL!RS00") << reply.error;
    journaled = module.plane.journal.After(0, "", 10);
    ASSERT_EQ(journaled.size(), 2u);
    EXPECT_EQ(journaled[1].reply, "GL!RS00");
    EXPECT_GE(journaled[1].micros, 3'000'000);
}

}  // namespace
}  // namespace zub6::control
