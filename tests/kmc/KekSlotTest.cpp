// The speed limit on key load requests (fixed clock), sanitising, and the slot commands that need no
// key agreement: "SM?GL", "SM?KF", "SM?KX", "SM?KQ" and the slot and state guards of "SM?KL".
#include <filesystem>

#include "KeyLoadFixture.h"
#include "core/ComponentNames.h"
#include "kmc/KekSlot.h"
#include "kmc/KeyCommands.h"
#include "kmc/RegisterReport.h"
#include "store/IniFile.h"
#include "store/Registers.h"

namespace zub6::test {
namespace {

// The whole refusal reply; refused cases must match it exactly.
constexpr char kSpeedLimitReply[] = "SM!KCEEPSpeed Limit exceeded - try again in 60 seconds~";

// One stored time, and whether a request made against it must be refused.
struct SpeedCase {
    const char* name;
    // Test names and failure messages show the case's name, not its bytes.
    friend void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }
    std::string stored;  // LASTVKLOADREQ/TIMESTAMP before the command
    // True when the stored time lies within 60 seconds of the clock in either direction.
    bool refused;
};

// Combines the key-load fixture with a SpeedCase parameter, so each stored time runs in its own
// fixture instance against the same fixed clock.
class SpeedLimitTest : public KeyLoadTest, public ::testing::WithParamInterface<SpeedCase> {};

// The clock stands at 2025-01-31 14:25:30.
INSTANTIATE_TEST_SUITE_P(StoredTimes, SpeedLimitTest,
                         ::testing::Values(SpeedCase{"SixtySecondsAgo", "20250131T142430Z", true},
                                           SpeedCase{"SixtyOneSecondsAgo", "20250131T142429Z", false},
                                           SpeedCase{"SameSecond", "20250131T142530Z", true},
                                           // A time in the future counts the same as one in the past.
                                           SpeedCase{"SixtySecondsAhead", "20250131T142630Z", true},
                                           SpeedCase{"SixtyOneSecondsAhead", "20250131T142631Z", false},
                                           SpeedCase{"YesterdayAtTheSameTime", "20250130T142530Z", false},
                                           // A stored time that cannot be read does not lock key loads out for good.
                                           SpeedCase{"Unreadable", "garbage", false}, SpeedCase{"Empty", "", false}),
                         [](const auto& c) { return std::string(c.param.name); });

// With the clock at 14:25:30, 14:24:30 is 60 seconds back and refused, while 14:24:29 is 61
// seconds back and allowed, so exactly 60 seconds still counts as too soon.
TEST_P(SpeedLimitTest, EnforcedAgainstTheRecordedTime) {
    EXPECT_TRUE(SetEnforceSpeedLimit(m.ctx, true));
    EXPECT_EQ(Config("SPEEDLIMIT", "ENFORCESPEEDLIMIT"), "ON");
    SetConfig("LASTVKLOADREQ", "TIMESTAMP", GetParam().stored);
    // The ephemeral key before the request; a refused request must leave it unchanged.
    const std::string qeBefore = Identity("VKLOADREQ_KEYS", "VKLOADREQ_QE");

    const std::string reply = SendKmcRecord();
    if (GetParam().refused) {
        EXPECT_EQ(reply, kSpeedLimitReply);
        EXPECT_EQ(Config("LASTVKLOADREQ", "TIMESTAMP"), GetParam().stored);  // not moved
        EXPECT_EQ(Identity("VKLOADREQ_KEYS", "VKLOADREQ_QE"), qeBefore);
        // The KMC identity read back still equals the value in the deterministic file, so nothing
        // from the refused record was stored.
        EXPECT_EQ(Identity("KMC_ECDH", "KMC_ECDH_IDKMC"),
                  ReadIniValue(m.ctx.paths.deterministic, "KMC_ECDH", "KMC_ECDH_IDKMC"));
        EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "ACTIVE");
    } else {
        EXPECT_EQ(reply.rfind("SM!KC00P", 0), 0u) << reply;
        // An accepted request records the clock's time in place of the case's time.
        EXPECT_EQ(Config("LASTVKLOADREQ", "TIMESTAMP"), "20250131T142530Z");
    }
}

// With the limit off, two requests in a row both pass, and the timestamp keeps the fixture's
// starting value because no time is recorded.
TEST_F(KeyLoadTest, SpeedLimitOffRecordsNoTime) {
    EXPECT_TRUE(SetEnforceSpeedLimit(m.ctx, false));
    EXPECT_EQ(Config("SPEEDLIMIT", "ENFORCESPEEDLIMIT"), "OFF");
    EXPECT_EQ(SendKmcRecord().rfind("SM!KC00P", 0), 0u);
    EXPECT_EQ(SendKmcRecord().rfind("SM!KC00P", 0), 0u);
    EXPECT_EQ(Config("LASTVKLOADREQ", "TIMESTAMP"), "20180101T080000Z");
}

// A malformed record is answered with an error yet still stamps the clock's time, so 60 seconds
// later a good request is refused and at 61 seconds it passes.
TEST_F(KeyLoadTest, FailedRequestStillStartsANewPeriod) {
    EXPECT_TRUE(SetEnforceSpeedLimit(m.ctx, true));
    EXPECT_EQ(Run(KeyLoadRequestCommand, "SM?KCPnot a record~").rfind("SM!KCEEPEESM.1A.1", 0), 0u);
    EXPECT_EQ(Config("LASTVKLOADREQ", "TIMESTAMP"), "20250131T142530Z");
    m.clock.Advance(60);
    EXPECT_EQ(SendKmcRecord(), kSpeedLimitReply);
    m.clock.Advance(1);
    EXPECT_EQ(SendKmcRecord().rfind("SM!KC00P", 0), 0u);
}

TEST_F(KeyLoadTest, SanitiseEmptiesSlotAndRegistersOnly) {
    const std::string tvpBefore = Identity("VKLOADREQ_KEYS", "VKLOADREQ_TVP_KMC");
    // Sanitise clears the slot identifier and state, the panel labels and registers 1 to 13, but
    // leaves the stored TVP and the last request time alone.
    EXPECT_TRUE(Sanitise(m.ctx));
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTID"), "");
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "NONE");
    EXPECT_EQ(m.panel.Text(component::KEKSlotIDLabel), "");
    EXPECT_EQ(m.panel.Text(component::KEKSlotStatus), "NONE");
    for (int n = 1; n <= 13; ++n) EXPECT_EQ(Register(n, "VK"), "NULL") << n;
    EXPECT_EQ(RegisterList(m.ctx), "");
    EXPECT_EQ(Identity("VKLOADREQ_KEYS", "VKLOADREQ_TVP_KMC"), tvpBefore);
    EXPECT_EQ(Config("LASTVKLOADREQ", "TIMESTAMP"), "20180101T080000Z");
    // After sanitising, the list reply names no slot.
    EXPECT_EQ(Run(KekSlotListCommand, "SM?GL"), "SM!GL00");
    // An empty slot is named by an empty identifier.
    EXPECT_EQ(Run(FinishKeyLoadCommand, "SM?KFP~"), "SM!KF00");
    // Finishing the emptied slot still moves its state to ACTIVE.
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "ACTIVE");
}

TEST_F(KeyLoadTest, SlotCommandsCompareTheIdentifierExactly) {
    // The single slot is listed as P, its identifier, and ~.
    EXPECT_EQ(Run(KekSlotListCommand, "SM?GL"), "SM!GL00PMORV-TEST-KMC~");
    // A change of case, a trailing space, an empty name and "NULL" all miss the stored identifier,
    // and each of the four commands answers 27.
    for (const char* wrong : {"morv-test-kmc", "MORV-TEST-KMC ", "", "NULL"}) {
        const std::string id = wrong;
        EXPECT_EQ(Run(FinishKeyLoadCommand, "SM?KFP" + id + "~"), "SM!KF27") << id;
        EXPECT_EQ(Run(QueryKekSlotCommand, "SM?KQP" + id + "~"), "SM!KQ27") << id;
        EXPECT_EQ(Run(LoadKeyCommand, "SM?KLP" + id + "~Pwhatever~"), "SM!KL27") << id;
        EXPECT_EQ(Run(DeleteKekSlotCommand, "SM?KXP" + id + "~"), "SM!KX27") << id;
        // Each failed delete writes its reason to the first row of the log view.
        EXPECT_EQ(m.panel.logView.Cell(1, 3), "Delete KEK slot failed - slot not found");
    }
    // None of the failed commands changed the slot state or the first register.
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "ACTIVE");
    EXPECT_EQ(Register(1, "VK"), "5D5D5D5D5D5D5D5D3C3C3C3C3C3C3C3C9E8D7C6B");
    // More than fifty characters are cut, so even the right name followed by more fails to match.
    EXPECT_EQ(Run(LoadKeyCommand, "SM?KLPMORV-TEST-KMC" + std::string(40, 'x') + "~Pwhatever~"), "SM!KL27");
}

// With "NULL" stored as the identifier, an empty name no longer matches, while the literal text
// NULL does.
TEST_F(KeyLoadTest, AbsentSlotMatchesOnlyTheTextNull) {
    SetConfig("KEKSLOT", "KEKSLOTID", "NULL");
    EXPECT_EQ(Run(FinishKeyLoadCommand, "SM?KFP~"), "SM!KF27");
    EXPECT_EQ(Run(FinishKeyLoadCommand, "SM?KFPNULL~"), "SM!KF00");
}

TEST_F(KeyLoadTest, KeyRecordsOnlyWhilePendingOrLoading) {
    // ACTIVE, NONE, a lower-case pending and an empty state all refuse key records with 26 and
    // keep the state, so only the exact upper-case states are accepted.
    for (const char* state : {"ACTIVE", "NONE", "pending", ""}) {
        SetConfig("KEKSLOT", "KEKSLOTSTATE", state);
        EXPECT_EQ(Run(LoadKeyCommand, "SM?KLPMORV-TEST-KMC~Pwhatever~"), "SM!KL26") << state;
        EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), state);
    }
    // A record that cannot even be read still moves PENDING to LOADING.
    SetConfig("KEKSLOT", "KEKSLOTSTATE", "PENDING");
    // Reply 40 rejects the record, while both the stored state and the panel now read LOADING.
    EXPECT_EQ(Run(LoadKeyCommand, "SM?KLPMORV-TEST-KMC~Pwhatever~"), "SM!KL40");
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "LOADING");
    EXPECT_EQ(m.panel.Text(component::KEKSlotStatus), "LOADING");
}

TEST_F(KeyLoadTest, DeleteKekSlotErasesEveryRegisterAndLogs) {
    // Deleting clears the identifier and state, the panel and all thirteen registers, and logs
    // code 51 with the performed message.
    EXPECT_EQ(Run(DeleteKekSlotCommand, "SM?KXPMORV-TEST-KMC~"), "SM!KX00");
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTID"), "");
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "NONE");
    EXPECT_EQ(m.panel.Text(component::KEKSlotStatus), "NONE");
    EXPECT_EQ(m.panel.Text(component::KEKSlotIDLabel), "");
    for (int n = 1; n <= 13; ++n) EXPECT_EQ(Register(n, "VK"), "NULL") << n;
    EXPECT_EQ(m.panel.logView.Cell(1, 2), "51");
    EXPECT_EQ(m.panel.logView.Cell(1, 3), "Delete KEK slot performed");
    EXPECT_EQ(Run(KekSlotListCommand, "SM?GL"), "SM!GL00");
}

// The register file cannot be rewritten (its temporary file is a folder, which stops root as well):
// the slot is not reported deleted while its registers are still loaded.
TEST_F(KeyLoadTest, DeleteKekSlotThatCannotEraseTheRegistersIsNotReportedDone) {
    // A folder at the register file's temporary path makes the rewrite fail; the reply is GL!ER21,
    // and the registers, identifier and state stay as they were.
    const auto blocker = m.dir.path() / ".ZUB6.INI.tmp";
    std::filesystem::create_directory(blocker);
    EXPECT_EQ(Run(DeleteKekSlotCommand, "SM?KXPMORV-TEST-KMC~"), "GL!ER21");
    EXPECT_EQ(Register(1, "VK"), "5D5D5D5D5D5D5D5D3C3C3C3C3C3C3C3C9E8D7C6B");
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTID"), "MORV-TEST-KMC");
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "ACTIVE");
    EXPECT_EQ(m.panel.logView.Cell(1, 3), "Delete KEK slot failed - registers not erased");
    // Once the folder is gone, the same delete succeeds, so the earlier failure left a slot that
    // can still be deleted.
    std::filesystem::remove(blocker);
    EXPECT_EQ(Run(DeleteKekSlotCommand, "SM?KXPMORV-TEST-KMC~"), "SM!KX00");
    EXPECT_EQ(Register(1, "VK"), "NULL");
}

// Blocking the configuration file's temporary path stops ACTIVE from being stored, so the reply is
// GL!ER21, the state stays LOADING and the panel is not switched; removing the folder lets the
// same finish succeed.
TEST_F(KeyLoadTest, FinishThatCannotStoreActiveIsNotReportedDone) {
    SetConfig("KEKSLOT", "KEKSLOTSTATE", "LOADING");
    const auto blocker = m.dir.path() / ".ZUB6CONF.INI.tmp";
    std::filesystem::create_directory(blocker);
    EXPECT_EQ(Run(FinishKeyLoadCommand, "SM?KFPMORV-TEST-KMC~"), "GL!ER21");
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "LOADING");
    EXPECT_NE(m.panel.Text(component::KEKSlotStatus), "ACTIVE");
    EXPECT_EQ(m.panel.logView.Cell(1, 3), "Finish key load failed - slot state not stored");
    std::filesystem::remove(blocker);
    EXPECT_EQ(Run(FinishKeyLoadCommand, "SM?KFPMORV-TEST-KMC~"), "SM!KF00");
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "ACTIVE");
}

// Before any key load request, the P and H fields come back empty, and each register label from N1
// to N13 carries no value.
TEST_F(KeyLoadTest, QueryBeforeAnyRequestReportsEmptyValues) {
    EXPECT_EQ(Run(QueryKekSlotCommand, "SM?KQPMORV-TEST-KMC~"),
              "SM!KQ00PACTIVE~PMORV-TEST-KMC~P~H~P~H~N1~N2~N3~N4~N5~N6~N7~N8~N9~N10~N11~N12~N13~");
}

}  // namespace
}  // namespace zub6::test
