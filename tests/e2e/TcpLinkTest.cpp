// The real zub6 over TCP on loopback: the exact bytes of replies, bad input on the real socket, POS
// connections that drop, and commands that arrive while another one waits.
#include <gtest/gtest.h>

#include <QThread>

#include "link/Framing.h"
#include "pos/PosClient.h"
#include "support/ModuleProcess.h"
#include "support/TestModule.h"

namespace zub6::e2e {
namespace {

using pos::PosClient;
using pos::Status;

constexpr int kReplyWaitMs = 10000;
// The three bytes that begin every TCP request here and follow the two-byte length prefix in
// replies. The garbage case leaves out 0xED, their first byte, so no frame can begin.
const std::string kMarker("\xED\xF1\x2B", 3);

// Builds a byte string from ints, each narrowed to char, so 0x0D lands as CR and 0xED as the
// marker's first byte.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Each test gets a fresh temporary directory and a port picked when the fixture is built, so the
// module's files and listener never carry over between tests.
class TcpModule : public ::testing::Test {
protected:
    void Start(bool acceptConditions) {
        std::vector<std::string> args = {"--protocol",       "tcp",      "--tcp-port", std::to_string(port_),
                                         "--listen-address", "127.0.0.1"};
        if (acceptConditions) args.push_back("--accept-conditions");
        module_ = std::make_unique<ModuleProcess>(dir_.path().string(), args);
        ASSERT_TRUE(module_->Ready()) << module_->Output() << module_->Errors();
    }

    // Every scenario ends with a clean stop.
    void TearDown() override {
        // The module is stopped with SIGTERM and must exit 0, so a test that leaves it crashed or
        // hung fails here even if its own checks passed.
        if (module_) {
            EXPECT_EQ(module_->Stop(), 0);
        }
    }

    std::unique_ptr<PosClient> Connect(int mode = 0, std::string tag = {}) {
        std::string error;
        // The defaults are header mode 0 and no tag, the framing used by the FrameTcpRequest(...,
        // 0, "") calls elsewhere. A failure is only recorded, and the client is returned either
        // way.
        auto client = PosClient::ConnectTcp("127.0.0.1", port_, kReplyWaitMs, error, mode, std::move(tag));
        EXPECT_TRUE(client) << error;
        return client;
    }

    // The raw bytes of the next reply on the connection.
    static std::string NextReply(PosClient& client) {
        // Waits up to ten seconds. The raw field holds every byte, framing included, so the tests
        // can compare framed and bare replies alike.
        const auto outcome = client.ReadReply(kReplyWaitMs);
        EXPECT_EQ(outcome.status, Status::Ok) << outcome.error;
        return outcome.reply.raw;
    }

    test::TempDir dir_;
    std::uint16_t port_ = FreeTcpPort();
    std::unique_ptr<ModuleProcess> module_;
};

TEST_F(TcpModule, ResetRepliesWithTheExactBytesInBothHeaderModes) {
    Start(true);
    auto shortHeader = Connect(0);
    ASSERT_TRUE(shortHeader->SendRaw(kMarker + Bytes({0, 0, 0}) + "GL?RSCEEF\r"));
    // 0x12 is 18, the count of bytes after the two-byte prefix: 3 of marker, the 3 header bytes
    // sent back, and 12 of text with check digits and CR.
    EXPECT_EQ(NextReply(*shortHeader), Bytes({0x00, 0x12, 0xED, 0xF1, 0x2B, 0x00, 0x00, 0x00}) + "GL!RS00B271\r");

    auto longHeader = Connect(1);
    ASSERT_TRUE(longHeader->SendRaw(kMarker + Bytes({1, 0, 0, 1, 2, 3, 4}) + "GL?RSCEEF\r"));
    // 0x16 is 22. The long header adds four bytes, and the reply repeats the request's 1, 2, 3, 4
    // unchanged.
    EXPECT_EQ(NextReply(*longHeader),
              Bytes({0x00, 0x16, 0xED, 0xF1, 0x2B, 0x01, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04}) + "GL!RS00B271\r");
}

TEST_F(TcpModule, WrongCheckValueGetsTheBareErrorReply) {
    Start(true);
    auto client = Connect();
    // CEEE is one digit off the valid CEEF used above. The error comes back as bare text, with no
    // prefix, marker or header.
    ASSERT_TRUE(client->SendRaw(kMarker + Bytes({0, 0, 0}) + "GL?RSCEEE\r"));
    EXPECT_EQ(NextReply(*client), "GL!ER20A624\r");
}

TEST_F(TcpModule, WithoutAcceptedConditionsEveryCommandGetsTheBareConditionsReply) {
    Start(false);
    // Long header mode with a tag, yet the conditions reply carries no framing at all, the same as
    // for mode 0.
    auto client = Connect(1, Bytes({9, 9, 9, 9}));
    for (const char* command : {"GL?RS", "SM?QD", "SM?ZZ"}) {
        ASSERT_TRUE(client->SendCommand(command));
        EXPECT_EQ(NextReply(*client), FrameBareReply("GL!ER99PZUB conditions not accepted. Comms not available~"));
    }
    ASSERT_TRUE(client->SendCommand("GL?RS", "0000"));  // not even the check value is looked at
    EXPECT_EQ(NextReply(*client), FrameBareReply("GL!ER99PZUB conditions not accepted. Comms not available~"));
}

// Each bad input is followed on the same connection by a good reset, which must still be answered.
TEST_F(TcpModule, BadInputIsAnsweredOrSkippedAndTheNextCommandIsServed) {
    Start(true);
    std::string garbage;
    // 255 bytes, every value but 0xED. Sent twice, they give 510 bytes in which no marker can
    // start, and nothing is answered before the reset.
    for (int b = 0; b < 256; ++b) {
        if (b != 0xED) garbage.push_back(static_cast<char>(b));  // no marker can start
    }
    const struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> replies;  // what the bad input gets before the reset is answered
    } cases[] = {
        {"text too short", kMarker + Bytes({0, 0, 0}) + "ABCDE\r", {"GL!ER20A624\r"}},
        {"check digits not hex", kMarker + Bytes({0, 0, 0}) + "GL?RSZZZZ\r", {"GL!ER20A624\r"}},
        {"unknown header mode", kMarker + Bytes({7, 0, 0}) + "GL?RSCEEF\r", {"GL!ER20A624\r"}},
        {"CR in the header",
         kMarker + Bytes({1, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D}) + "GL?RSCEEF\r",
         {FrameTcpReply("GL!RS00", 1, "\r\r\r\r")}},
        {"binary garbage without a marker", garbage + garbage, {}},
        {"length prefix before the marker",
         Bytes({0x00, 0x0F}) + FrameTcpRequest("SM?ZZ", 0, ""),
         {FrameTcpReply("SM!ZZ21", 0, "")}},
    };
    auto client = Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The good reset rides in the same send, right behind the bad bytes, so the matcher must
        // find it in one stream without a new connection.
        ASSERT_TRUE(client->SendRaw(c.bytes + FrameTcpRequest("GL?RS", 0, "")));
        for (const auto& expected : c.replies) EXPECT_EQ(NextReply(*client), expected);
        // Whatever the bad input drew, the reset's framed reply must come next.
        EXPECT_EQ(NextReply(*client), FrameTcpReply("GL!RS00", 0, ""));
    }
}

TEST_F(TcpModule, CommandsSentBackToBackInOneSegmentAreEachAnsweredInOrder) {
    Start(true);
    auto client = Connect();
    // Three requests in a single write. Each must be split out and answered, in the order sent.
    ASSERT_TRUE(client->SendRaw(FrameTcpRequest("GL?EC00003abc", 0, "") + FrameTcpRequest("GL?RS", 0, "") +
                                FrameTcpRequest("SM?ZZ", 0, "")));
    EXPECT_EQ(NextReply(*client), FrameTcpReply("GL!EC00003abc", 0, ""));
    EXPECT_EQ(NextReply(*client), FrameTcpReply("GL!RS00", 0, ""));
    EXPECT_EQ(NextReply(*client), FrameTcpReply("SM!ZZ21", 0, ""));
}

TEST_F(TcpModule, ACommandArrivingDuringAnEchoDelayIsServedAfterTheEchoReply) {
    Start(true);
    auto waiting = Connect();
    auto other = Connect();
    ASSERT_TRUE(waiting->SendCommand("GL?EC01003abc"));
    // Waiting on the module's own output makes sure the second request arrives while the echo is
    // still pending, not before it.
    ASSERT_TRUE(module_->WaitForOutput("GL?EC01003abc"));  // the echo has begun its delay
    ASSERT_TRUE(other->SendCommand("GL?RS"));
    EXPECT_EQ(NextReply(*other), FrameTcpReply("GL!RS00", 0, ""));
    EXPECT_EQ(NextReply(*waiting), FrameTcpReply("GL!EC00003abc", 0, ""));
    // Served one at a time: the echo's reply went out before the reset was even shown.
    ASSERT_TRUE(module_->WaitForOutput("GL!RS00"));
    // The order of reads on the two sockets proves nothing, so the order is taken from where each
    // line first appears in the module's standard output.
    const std::string out = module_->Output();
    const auto echoReply = out.find("GL!EC00003abc");
    const auto resetCommand = out.find("GL?RS");
    ASSERT_NE(echoReply, std::string::npos);
    ASSERT_NE(resetCommand, std::string::npos);
    EXPECT_LT(echoReply, resetCommand);
}

TEST_F(TcpModule, APosThatDropsMidPacketOrMidReplyDoesNotStopTheLink) {
    Start(true);
    {
        auto dropsMidPacket = Connect();
        // Nine bytes of a full request, then the connection closes with the packet unfinished.
        ASSERT_TRUE(dropsMidPacket->SendRaw(FrameTcpRequest("SM?QD", 0, "").substr(0, 9)));
        dropsMidPacket->Close();
    }
    {
        auto dropsMidReply = Connect();
        ASSERT_TRUE(dropsMidReply->SendCommand("GL?EC01003abc"));
        ASSERT_TRUE(module_->WaitForOutput("GL?EC01003abc"));
        // Closed while the echo waits, so its reply is written to a connection that is gone.
        dropsMidReply->Close();
    }
    auto next = Connect();
    ASSERT_TRUE(next->SendCommand("GL?RS"));
    EXPECT_EQ(NextReply(*next), FrameTcpReply("GL!RS00", 0, ""));
}

TEST_F(TcpModule, APartialPacketWaitsOnItsConnectionWithoutBlockingOthers) {
    Start(true);
    const std::string request = FrameTcpRequest("SM?ZZ", 0, "");
    auto slow = Connect();
    // Only the first eight bytes. The rest stays unsent until another connection has been served.
    ASSERT_TRUE(slow->SendRaw(request.substr(0, 8)));
    auto other = Connect();
    ASSERT_TRUE(other->SendCommand("GL?RS"));
    EXPECT_EQ(NextReply(*other), FrameTcpReply("GL!RS00", 0, ""));
    // The remaining bytes complete the held packet, which is then answered on its own connection.
    ASSERT_TRUE(slow->SendRaw(request.substr(8)));
    EXPECT_EQ(NextReply(*slow), FrameTcpReply("SM!ZZ21", 0, ""));
}

TEST_F(TcpModule, APacketThatNeverCompletesIsDroppedAfterTheTimeOut) {
    Start(true);
    auto client = Connect();
    // Marker, short header and text, but no check digits or CR, so the packet stays open.
    ASSERT_TRUE(client->SendRaw(kMarker + Bytes({0, 0, 0}) + "SM?QD"));
    QThread::msleep(6000);  // past the 100-tick (5.49 s) time-out of the TCP matcher
    // Had the partial packet been kept, this command would end it and be lost inside it.
    ASSERT_TRUE(client->SendCommand("GL?RS"));
    EXPECT_EQ(NextReply(*client), FrameTcpReply("GL!RS00", 0, ""));
}

}  // namespace
}  // namespace zub6::e2e
