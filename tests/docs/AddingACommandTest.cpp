// The worked example of docs/architecture.md, "Adding a command": the handler of
// docs/examples/VersionCommand.cpp, linked as zub6_link links it once zub6_version is added, entered in
// both command tables and answered through the dispatcher.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "link/CommandTable.h"
#include "link/LinkFixture.h"

namespace zub6 {
std::string VersionCommand(ModuleContext& ctx, const Request& request);  // docs/examples/VersionCommand.cpp
}  // namespace zub6

namespace zub6::test {
namespace {

// The example's second step: the entry in a table.
CommandTable WithVersionCommand(CommandTable table) {
    table.push_back({"GL?VR", VersionCommand});
    return table;
}

class AddingACommand : public LinkFixture {
protected:
    // The reply text of the dispatcher with the example in its tables.
    std::string TcpText(std::string_view text) {
        return TcpReplyText(withVersion.Serve(SplitPacket(Transport::Tcp, FrameTcpRequest(text, 0, ""))).bytes);
    }
    std::string SerialText(std::string_view text) {
        return SerialReplyText(withVersion.Serve(SplitPacket(Transport::Serial, FrameSerialRequest(text))).bytes);
    }

    const CommandTable serialTable = WithVersionCommand(SerialCommandTable());
    const CommandTable tcpTable = WithVersionCommand(TcpCommandTable());
    Dispatcher withVersion{m.ctx, serial, serialTable, tcpTable};
};

TEST_F(AddingACommand, TheExampleAnswersTheVersionOnBothTransportsOnceInTheTables) {
    // The module's own tables do not know the mnemonic.
    EXPECT_EQ(TcpReplyText(Tcp("GL?VR")), "GL!VR21");
    EXPECT_EQ(SerialReplyText(Serial("GL?VR")), "GL!ER21");

    // The version as --version prints it: the project's version first ("6.0", "6.0 (commit ...)").
    const std::string prefix = "GL!VR00P" + std::string(ZUB6_PROJECT_VERSION);
    for (const std::string& reply : {TcpText("GL?VR"), SerialText("GL?VR")}) {
        SCOPED_TRACE(reply);
        EXPECT_EQ(reply.rfind(prefix, 0), 0U);
        EXPECT_EQ(reply.back(), '~');
        EXPECT_EQ(reply.find('~'), reply.size() - 1);
    }
}

}  // namespace
}  // namespace zub6::test
