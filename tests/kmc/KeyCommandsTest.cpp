// "SM?GA" and "SM?KD": register numbers as the POS sends them, replies and the delete log entry.
#include "KeyLoadFixture.h"
#include "kmc/KeyCommands.h"

namespace zub6::test {
namespace {

constexpr char kRegister7Report[] =
    "PACT20140101T000000Z;BDT20140101T000000Z;DKG04;IUT20990101T000000Z;KEN85;KRN7;KTC2;SGC0000201460;VND1;~";

TEST_F(KeyLoadTest, AttributesByRegisterNumber) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"SM?GAP7~", std::string("SM!GA00") + kRegister7Report},
        {"SM?GAP07~", std::string("SM!GA00") + kRegister7Report},
        {"SM?GAP007~", "SM!GA22"},
        {"SM?GAP14~", "SM!GA22"},
        {"SM?GAP999~", "SM!GA22"},
        {"SM?GAP1000~", "SM!GA63"},
        {"SM?GAP99999999999999~", "SM!GA63"},  // cut to ten digits, still above 999
        {"SM?GAPseven~", "SM!GA22"},
        {"SM?GAP+7~", "SM!GA22"},  // a sign is no digit: "+7" names no register, to this command as to any
        {"SM?GAP~", "SM!GA22"},
        {"SM?GA", "SM!GA22"},
    };
    for (const auto& [command, reply] : cases) EXPECT_EQ(Run(RegisterAttributesCommand, command), reply) << command;
}

TEST_F(KeyLoadTest, DeleteKeyRepliesAndLogsEitherWay) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"SM?KDP5~", "SM!KD00"},  {"SM?KDP05~", "SM!KD22"},   {"SM?KDP12~", "SM!KD00"}, {"SM?KDPx~", "SM!KD22"},
        {"SM?KDP~", "SM!KD22"},   {"SM?KDP0130~", "SM!KD22"},  // cut to "013", which is no section name
        {"SM?KDP+1~", "SM!KD22"},  // a sign is no digit, as for "SM?GA" and the token commands
    };
    for (const auto& [command, reply] : cases) {
        EXPECT_EQ(Run(DeleteKeyCommand, command), reply) << command;
        EXPECT_EQ(m.panel.logView.Cell(1, 2), "51");
        EXPECT_EQ(m.panel.logView.Cell(1, 3), "Delete Key:" + reply);
    }
    EXPECT_NE(Register(1, "VK"), "NULL");
    EXPECT_EQ(Register(5, "VK"), "NULL");
    EXPECT_EQ(Register(12, "VK"), "NULL");
    EXPECT_EQ(Register(13, "VK"), "E1C4A7305B9D26F8C03A5E71B4D92C6F08A3E5D1");
    EXPECT_EQ(Register(6, "VK"), "5D5D5D5D5D5D5D5D3C3C3C3C3C3C3C3C9E8D7C6B");
}

}  // namespace
}  // namespace zub6::test
