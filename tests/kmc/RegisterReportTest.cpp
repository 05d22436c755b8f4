// The register texts of the key-management replies over real register and configuration files: the
// attribute report of "SM?GA" and of a loaded key, and the register list of "SM?KQ".
#include <gtest/gtest.h>

#include <set>

#include "kmc/RegisterReport.h"
#include "store/FactoryDefaults.h"
#include "store/IniFile.h"
#include "store/Registers.h"
#include "support/TestModule.h"

namespace zub6 {
namespace {

// This is register 1's report over the factory files. It ends with VND1 because the factory slot
// and register state allow use.
const std::string kFactoryReport1 =
    "PACT20140101T000000Z;BDT20140101T000000Z;DKG04;IUT20990101T000000Z;KEN255;KRN1;KTC2;SGC0000201457;VND1;~";

// Factory register and configuration files, the key view filled as at start-up.
struct FactoryModule : test::TestModule {
    FactoryModule() {
        // Both files are written from the factory defaults before the key view is filled, since
        // FillKeyView reads the registers.
        EXPECT_TRUE(WriteFactoryDefaults(ctx.paths, ctx.paths.registers));
        EXPECT_TRUE(WriteFactoryDefaults(ctx.paths, ctx.paths.config));
        FillKeyView(ctx);
    }
};

// Register numbers of one or two digits name the same register ("7" and "07"). Three digits, an
// empty text and 14 (past the thirteen factory registers) name none.
TEST(RegisterReport, AttributeReportNamesRegistersByOneOrTwoDigits) {
    FactoryModule m;
    const struct {
        const char* number;
        std::optional<std::string> expected;  // nothing: no such register
    } cases[] = {
        {"1", kFactoryReport1},
        {"01", kFactoryReport1},
        {"001", std::nullopt},
        {"", std::nullopt},
        {"14", std::nullopt},
        {"7",
         "PACT20140101T000000Z;BDT20140101T000000Z;DKG04;IUT20990101T000000Z;KEN85;KRN7;KTC2;SGC0000201460;VND1;~"},
        {"07",
         "PACT20140101T000000Z;BDT20140101T000000Z;DKG04;IUT20990101T000000Z;KEN85;KRN7;KTC2;SGC0000201460;VND1;~"},
    };
    // nullopt means no such register; a text is the report exactly.
    for (const auto& c : cases) EXPECT_EQ(AttributeReport(m.ctx, c.number), c.expected) << c.number;
}

// VND1 only when the slot is ACTIVE or PENDING and the register's STATE is ACTIVE. With no STATE
// at all, the report has no VND field.
TEST(RegisterReport, AttributeReportUsabilityFollowsTheKekSlotAndTheRegisterState) {
    const struct {
        const char* slot;
        const char* state;  // nullptr: the register has no STATE
        std::string ending;
    } cases[] = {
        {"ACTIVE", "ACTIVE", "SGC0000201457;VND1;~"},  {"PENDING", "ACTIVE", "SGC0000201457;VND1;~"},
        {"LOADING", "ACTIVE", "SGC0000201457;VND0;~"}, {"NONE", "ACTIVE", "SGC0000201457;VND0;~"},
        {"ACTIVE", "PENDING", "SGC0000201457;VND0;~"}, {"ACTIVE", nullptr, "KTC2;SGC0000201457;"},
    };
    for (const auto& c : cases) {
        FactoryModule m;
        ASSERT_TRUE(WriteIniValue(m.ctx.paths.config, "KEKSLOT", "KEKSLOTSTATE", c.slot));
        // KEN is set empty so the report must leave it out, which the check below the loop
        // confirms.
        ASSERT_TRUE(WriteIniValue(m.ctx.paths.registers, "VKREG01", "KEN", ""));  // empty values are left out
        if (c.state)
            ASSERT_TRUE(WriteIniValue(m.ctx.paths.registers, "VKREG01", "STATE", c.state));
        else
            test::WriteFile(m.ctx.paths.registers, "[VKREG01]\nVK=AB\nKT=2\nSGC=201457\n");
        // The value_or text matches none of the endings, so a missing register fails the check.
        const std::string report = AttributeReport(m.ctx, "1").value_or("no such register");
        EXPECT_TRUE(report.ends_with(c.ending)) << c.slot << " " << report;
        EXPECT_EQ(report.find("KEN"), std::string::npos);
    }
}

// A register or configuration file that cannot be read is a ReadFailure, never a register that is not
// there: "SM?GA" would answer 22 for a key that is stored.
TEST(RegisterReport, AFileThatCannotBeReadIsAFailureNotAMissingRegister) {
    // The pointer to member picks each path in turn, so one loop covers both files.
    for (const auto file : {&SettingsPaths::registers, &SettingsPaths::config}) {
        FactoryModule m;
        const std::string& path = m.ctx.paths.*file;
        SCOPED_TRACE(path);
        const test::UnreadableFile folder(path);
        try {
            // The result is discarded; reaching ADD_FAILURE means AttributeReport returned instead
            // of throwing.
            static_cast<void>(AttributeReport(m.ctx, "1"));
            ADD_FAILURE() << "answered without reading the file";
        } catch (const ReadFailure& failure) {
            EXPECT_EQ(failure.File(), path);
        }
    }
}

TEST(RegisterReport, StoredKeyIsReportedWithEveryAttributeInReportOrder) {
    FactoryModule m;
    // Register 4 is erased first so the key is stored into an empty register.
    ASSERT_TRUE(DeleteRegister(m.ctx, "4") == RegisterErase::Erased);
    ASSERT_TRUE(StoreLoadedKey(m.ctx, 4,
                               LoadedKey{.vk = "00112233445566778899AABBCCDDEEFF",
                                         .act = "20140101T000000Z",
                                         .bdt = "20140101T000000Z",
                                         .clm = "0947F1D4",
                                         .clu = "0",
                                         .dkg = "04",
                                         .exp = "20990101T000000Z",
                                         .iut = "20990101T000000Z",
                                         .ken = "255",
                                         .krn = "4",
                                         .ktc = "2",
                                         .sbm = "FFFF",
                                         .sgc = "0000123457",
                                         .ulm = "1000000"}));
    // The report orders fields by name and leaves out EXP and VK even though both were stored.
    EXPECT_EQ(AttributeReport(m.ctx, "04"),
              "PACT20140101T000000Z;BDT20140101T000000Z;CLM0947F1D4;CLU0;DKG04;IUT20990101T000000Z;KEN255;KRN4;"
              "KTC2;SBMFFFF;SGC0000123457;ULM1000000;VND1;~");
}

// Register numbers are listed as "N<n>~" in ascending order and without zero padding, unlike the
// N05 of the SM!KL reply.
TEST(RegisterReport, ListNamesTheKeyViewsRegisters) {
    const struct {
        std::set<int> present;
        std::string expected;
    } cases[] = {
        {{}, ""},
        {{1, 2, 3}, "N1~N2~N3~"},
        {{5, 40, 99}, "N5~N40~N99~"},
    };
    for (const auto& c : cases) {
        test::TestModule m;
        std::vector<IniEntry> entries;
        for (int n : c.present) entries.push_back({RegisterSection(n), "VK", "00112233"});
        // The empty case writes nothing, so the register file stays as TestModule leaves it.
        if (!entries.empty()) {
            ASSERT_TRUE(WriteIniValues(m.ctx.paths.registers, entries));
        }
        // The list follows the key view, so the view is filled after the registers are written.
        FillKeyView(m.ctx);
        EXPECT_EQ(RegisterList(m.ctx), c.expected);
    }
}

}  // namespace
}  // namespace zub6
