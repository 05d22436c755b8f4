// The port driver with the control plane as its exchange hook, in this process on real sockets and a
// real pseudo-terminal: each packet is answered once, journaled from the dispatcher's reply, and the
// serial line listens again after each reply; a reply a rule holds back is given up when its connection
// closes, at once rather than when it falls due, while the held replies of other connections still go out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/ControlPlane.h"
#include "core/ComponentNames.h"
#include "link/Framing.h"
#include "store/FactoryDefaults.h"
#include "support/ModuleProcess.h"
#include "support/PtyPair.h"
#include "ui/InProcessModule.h"
#include "ui/StartUp.h"

namespace zub6::control {
namespace {

using test::ServeUntil;

struct HookedModule : test::InProcessModule {
    // On TCP, or on the serial device given.
    explicit HookedModule(const std::string& serialDevice = "") {
        qt.SetExchangeHook(&plane);
        EXPECT_TRUE(EnsureSettingsFiles(m.ctx));
        Configure("SETUP", "SMTYPE", serialDevice.empty() ? "TSM500" : "TSM250");
        if (!serialDevice.empty()) Configure("COMPORT", "COMPORT", serialDevice);
        Configure("SETUP", "TCPPORT", std::to_string(port));
        Configure("SETUP", "LISTENADDRESS", "127.0.0.1");
        Configure("CONDITIONS", "ACCEPTED", "YES");
        EXPECT_TRUE(RunStartUp(m.ctx, link));
    }
    ~HookedModule() {
        qt.CloseTcp();
        qt.CloseSerial();
    }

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

// What a POS on the serial line gets for each command, sent one after another while the module serves:
// the reply's bytes, "no reply" when none came within waitMs(command), or "failed: " and why.
std::vector<std::string> SerialReplies(const e2e::PtyPair& line, const std::vector<std::string>& commands,
                                       const std::function<int(const std::string&)>& waitMs) {
    return test::WhileServing([&] {
        std::vector<std::string> replies;
        std::string error;
        auto client = pos::PosClient::OpenSerial(line.PosEnd(), 9600, error);
        if (!client) return std::vector<std::string>{"no port: " + error};
        for (const auto& command : commands) {
            const auto outcome = client->Transact(command, waitMs(command));
            replies.push_back(outcome.status == pos::Status::Ok        ? outcome.reply.raw
                              : outcome.status == pos::Status::Timeout ? "no reply"
                                                                       : "failed: " + outcome.error);
        }
        return replies;
    });
}

// One command after another on the serial line, one of them replaced by a rule: each is answered once
// and framed for the line (so the line was listening again after the reply before it), and each is
// journaled with the text the POS got; the Response pane shows the module's own replies.
TEST(HookedLink, TheSerialLineAnswersEachCommandOnceAndListensAgainAfterEachReply) {
    test::TempDir dir;
    e2e::PtyPair line(dir.path().string(), "hooked");
    ASSERT_TRUE(line.Ready());
    HookedModule module(line.ModuleEnd());
    ASSERT_TRUE(module.qt.SerialIsOpen());
    FaultRule rule;
    rule.mnemonic = "SM?ID";
    rule.action = FaultAction::Reply;
    rule.reply = "SM!ID02";
    ASSERT_TRUE(module.plane.faults.Add(rule));

    const std::vector<std::string> commands = {"GL?RS", "SM?ID", "GL?EC00003abc", "GL?RS"};
    const std::vector<std::string> got = SerialReplies(line, commands, [](const std::string&) { return 5000; });
    const std::vector<std::string> texts = {"GL!RS00", "SM!ID02", "GL!EC00003abc", "GL!RS00"};
    std::vector<std::string> framed;
    for (const auto& text : texts) framed.push_back(FrameSerialReply(text));
    EXPECT_EQ(got, framed);

    ASSERT_TRUE(ServeUntil([&] { return module.plane.journal.Size() == commands.size(); }, 2000));
    const auto journaled = module.plane.journal.After(0, "", 10);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i]);
        EXPECT_EQ(journaled[i].transport, Transport::Serial);
        EXPECT_EQ(journaled[i].peer, line.ModuleEnd());
        EXPECT_EQ(journaled[i].request, commands[i]);
        EXPECT_EQ(journaled[i].reply, texts[i]);
        EXPECT_EQ(journaled[i].replyBytes, framed[i].size());
        EXPECT_EQ(journaled[i].fault, i == 1 ? "reply" : "");
    }
    const auto& shown = module.m.panel.PaneLines(component::Response);
    ASSERT_EQ(shown.size(), commands.size());
    EXPECT_EQ(shown[0], "GL!RS00B271");
    EXPECT_EQ(shown[1].substr(0, 7), "SM!ID00");  // what the module answered; the POS got the rule's text
}

// A silenced command on the serial line, run (after) or not (before), leaves the line listening: the
// command behind it is answered at once, and the silenced one's reply never comes.
TEST(HookedLink, ASilencedSerialCommandLeavesTheLineListeningForTheNext) {
    test::TempDir dir;
    e2e::PtyPair line(dir.path().string(), "silenced");
    ASSERT_TRUE(line.Ready());
    HookedModule module(line.ModuleEnd());
    ASSERT_TRUE(module.qt.SerialIsOpen());
    for (const auto& [mnemonic, when] : {std::pair{"SM?ID", FaultMoment::After}, {"SM?QD", FaultMoment::Before}}) {
        FaultRule rule;
        rule.mnemonic = mnemonic;
        rule.action = FaultAction::Silence;
        rule.when = when;
        ASSERT_TRUE(module.plane.faults.Add(rule));
    }
    const std::vector<std::string> commands = {"SM?ID", "GL?RS", "SM?QD", "GL?RS"};
    const std::vector<std::string> got =
        SerialReplies(line, commands, [](const std::string& command) { return command[0] == 'S' ? 700 : 5000; });
    const std::string answered = FrameSerialReply("GL!RS00");
    EXPECT_EQ(got, (std::vector<std::string>{"no reply", answered, "no reply", answered}));
}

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
