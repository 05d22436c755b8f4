// The real zub6 on a serial line: a socat pseudo-terminal pair, the module on one end, the POS on the
// other.
#include <gtest/gtest.h>

#include "link/Framing.h"
#include "pos/PosClient.h"
#include "support/ModuleProcess.h"
#include "support/PtyPair.h"
#include "support/TestModule.h"

namespace zub6::e2e {
namespace {

using pos::PosClient;
using pos::Status;

constexpr int kReplyWaitMs = 10000;

// Every byte value except "?" (which could start a packet) and CR.
std::string Garbage() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        if (b != '?' && b != '\r') bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

class SerialModule : public ::testing::Test {
protected:
    void Start(bool acceptConditions) {
        ASSERT_TRUE(line_.Ready());
        std::vector<std::string> args = {"--protocol", "serial", "--serial-port", line_.ModuleEnd()};
        if (acceptConditions) args.push_back("--accept-conditions");
        module_ = std::make_unique<ModuleProcess>(dir_.path().string(), args);
        ASSERT_TRUE(module_->Ready()) << module_->Output() << module_->Errors();
        ASSERT_NE(module_->Output().find("TSM2xx on serial port " + line_.ModuleEnd()), std::string::npos)
            << module_->Output() << module_->Errors();
        std::string error;
        pos_ = PosClient::OpenSerial(line_.PosEnd(), 9600, error);
        ASSERT_TRUE(pos_) << error;
    }

    // Every scenario ends with a clean stop: port closed, exit code 0.
    void TearDown() override {
        pos_.reset();
        if (module_) {
            EXPECT_EQ(module_->Stop(), 0);
        }
    }

    std::string NextReply() {
        const auto outcome = pos_->ReadReply(kReplyWaitMs);
        EXPECT_EQ(outcome.status, Status::Ok) << outcome.error;
        return outcome.reply.raw;
    }

    test::TempDir dir_;
    PtyPair line_{dir_.path().string(), "line"};
    std::unique_ptr<ModuleProcess> module_;
    std::unique_ptr<PosClient> pos_;
};

TEST_F(SerialModule, CommandsGetTheirFramedReplies) {
    Start(true);
    const struct Case {
        std::string request;
        std::string reply;
    } cases[] = {
        {"GL?RSCEEF\r", "GL!RS00B271\r"},
        {"GL?RXCEEF\r", "GL!ER20A624\r"},  // one character changed
        {"GL?RSZZZZ\r", "GL!ER20A624\r"},  // check digits not hex
        {"GL?RS\r", "GL!ER20A624\r"},      // too short to hold mnemonic and check digits
        {Garbage() + FrameSerialRequest("GL?RS"), FrameSerialReply("GL!RS00")},
        {FrameSerialRequest("SM?EC00003abc"), FrameSerialReply("GL!EC00003abc")},
        {FrameSerialRequest("GL?EC00003ab"), FrameSerialReply("GL!EC02")},  // one data character short
        {FrameSerialRequest("SM?TW"), FrameSerialReply("GL!ER21")},
        {FrameSerialRequest("sm?qd"), FrameSerialReply("GL!ER21")},
        {"noise" + FrameSerialRequest("SM?ID"), FrameSerialReply("SM!ID0006000001STS6-001----------------")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        ASSERT_TRUE(pos_->SendRaw(c.request));
        EXPECT_EQ(NextReply(), c.reply);
    }
}

TEST_F(SerialModule, ACommandSentBackToBackBehindAnotherIsDiscarded) {
    Start(true);
    ASSERT_TRUE(pos_->SendRaw(FrameSerialRequest("GL?RS") + FrameSerialRequest("SM?QD")));
    EXPECT_EQ(NextReply(), FrameSerialReply("GL!RS00"));
    // The next reply belongs to the next command: the date query was never answered.
    ASSERT_TRUE(pos_->SendRaw(FrameSerialRequest("GL?EC00003xyz")));
    EXPECT_EQ(NextReply(), FrameSerialReply("GL!EC00003xyz"));
    EXPECT_EQ(module_->Output().find("SM?QD"), std::string::npos);
}

TEST_F(SerialModule, WithoutAcceptedConditionsTheConditionsReplyIsFramedForTheLine) {
    Start(false);
    ASSERT_TRUE(pos_->SendRaw(FrameSerialRequest("GL?RS")));
    EXPECT_EQ(NextReply(), FrameSerialReply("GL!ER99PZUB conditions not accepted. Comms not available~"));
    ASSERT_TRUE(pos_->SendRaw(FrameSerialRequest("GL?RS")));  // the line keeps working
    EXPECT_EQ(NextReply(), FrameSerialReply("GL!ER99PZUB conditions not accepted. Comms not available~"));
}

}  // namespace
}  // namespace zub6::e2e
