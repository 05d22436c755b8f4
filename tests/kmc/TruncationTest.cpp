// Every prefix of a good KMC record, response and key record, as a line cut short would deliver it:
// each gets its command's reply (never a crash or a read past the end), and none is accepted.
#include "KeyLoadFixture.h"
#include "kmc/KeyCommands.h"
#include "store/IniFile.h"

namespace zub6::test {
namespace {

TEST_F(KeyLoadTest, TruncatedInputsAreRefusedWithTheirCommandsReply) {
    const kmcsim::Session session = AgreeSession();
    const std::string record = kmc.Record().substr(0, 500);  // what the command reads of it
    const std::string response = kmcsim::BuildResponse(session);
    std::string error;
    const std::string keyRecord =
        kmcsim::WrapKeyRecord(session, *kmcsim::ParseKeySpec(std::string(40, 'A'), error), kmcsim::RandomNonce());

    // The record's first three fields end at this "|"; any prefix that keeps it is a whole request.
    const std::size_t wholeRequest = record.find('|', record.find(kmc.expiry)) + 1;
    for (std::size_t n = 0; n < wholeRequest; n += 7)
        EXPECT_EQ(SendKmcRecord(record.substr(0, n)).rfind("SM!KCEEPEESM.1", 0), 0u) << n;

    // Cutting the response anywhere before its check value field loses the tag or an earlier field.
    const std::size_t wholeResponse = response.rfind('|') + 1;
    for (std::size_t n = 0; n < wholeResponse; n += 3) {
        const std::string reply = Run(KeyLoadResponseCommand, "SM?KRP" + response.substr(0, n) + "~");
        EXPECT_EQ(reply.rfind("SM!KRPSM.3", 0), 0u) << n << " " << reply;
    }
    EXPECT_EQ(Run(KeyLoadResponseCommand, "SM?KRP" + response.substr(0, wholeResponse) + "~"),
              "SM!KR00PMORV-TEST-KMC~");

    const std::string registers = ReadFile(m.ctx.paths.registers);
    const std::size_t wholeKey = keyRecord.rfind('|') + 1;
    for (std::size_t n = 0; n < wholeKey; n += 2) {
        const std::string reply = SendKeyRecord(keyRecord.substr(0, n));
        EXPECT_TRUE(reply == "SM!KL40" || reply == "SM!KL77") << n << " " << reply;
    }
    EXPECT_EQ(ReadFile(m.ctx.paths.registers), registers);
    EXPECT_EQ(SendKeyRecord(keyRecord.substr(0, wholeKey)).substr(0, 11), "SM!KL00N01~");
}

}  // namespace
}  // namespace zub6::test
