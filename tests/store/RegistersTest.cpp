// Registers and the key view over real register and configuration files.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <set>

#include "FileEntries.h"
#include "store/FactoryDefaults.h"
#include "store/IniFile.h"
#include "store/Registers.h"
#include "support/TestModule.h"

namespace zub6 {
namespace {

// Factory register and configuration files, the key view filled as at start-up.
struct FactoryModule : test::TestModule {
    // The register and configuration files are written before FillKeyView so that the view is
    // built from factory content. EXPECT_TRUE reports a failed write but lets construction go on.
    FactoryModule() {
        EXPECT_TRUE(WriteFactoryDefaults(ctx.paths, ctx.paths.registers));
        EXPECT_TRUE(WriteFactoryDefaults(ctx.paths, ctx.paths.config));
        FillKeyView(ctx);
    }
};

// A register file holding exactly the given register numbers.
void KeepRegisters(test::TestModule& m, const std::set<int>& numbers) {
    // Removing the file first makes the given set the whole content, so no factory section
    // survives. With an empty set nothing is written, and the register file stays absent.
    std::filesystem::remove(m.ctx.paths.registers);
    std::vector<IniEntry> entries;
    // Each register gets only a VK entry, all with the same value. This is enough for it to be
    // listed; later tests read section 16 back as "VKREG16".
    for (int n : numbers) entries.push_back({RegisterSection(n), "VK", "00112233"});
    if (!entries.empty()) {
        // ASSERT_TRUE inside a void helper returns only from the helper, so the calling test
        // carries on after a failed write.
        ASSERT_TRUE(WriteIniValues(m.ctx.paths.registers, entries));
    }
    // Without this refresh the view would still show the registers that were present before the
    // file was replaced.
    RefreshKeyView(m.ctx);
}

// Both ends are included, so Range(1, 12) holds twelve numbers, and a range with from above to is
// empty.
std::set<int> Range(int from, int to) {
    std::set<int> out;
    for (int n = from; n <= to; ++n) out.insert(n);
    return out;
}

// Row 0 holds the titles, and rows 1 to 14 hold the registers. The factory file fills rows 1 to
// 13, which leaves row 14 blank, so the row count is 15.
TEST(KeyView, ListsTheFactoryRegistersUnderTheirTitles) {
    FactoryModule m;
    const GridTable& view = m.panel.keyView;
    const std::vector<std::string> titles = {"VK Type", "Vending Key", "Register", "KT",  "SGC", "KRN",
                                             "BDT",     "KEN",         "DKGA",     "ACT", "EXP"};
    for (std::size_t c = 0; c < titles.size(); ++c) EXPECT_EQ(view.Cell(0, c), titles[c]);
    EXPECT_EQ(view.RowCount(), 15u);
    const std::vector<std::string> row6 = {"VUDK",
                                           "5D5D5D5D5D5D5D5D3C3C3C3C3C3C3C3C9E8D7C6B",
                                           "VKREG06",
                                           "2",
                                           "203557",
                                           "6",
                                           "2035",
                                           "255",
                                           "04",
                                           "20140101T000000Z",
                                           "20990101T000000Z"};
    for (std::size_t c = 0; c < row6.size(); ++c) EXPECT_EQ(view.Cell(6, c), row6[c]) << c;
    EXPECT_EQ(view.Cell(12, 10), "20270101T000000Z");  // IUT stands under "EXP"
    EXPECT_EQ(view.Cell(13, 2), "VKREG13");
    EXPECT_EQ(view.Cell(14, 2), "");
}

// The subscriber records the name of each part that is redrawn, so the test can count redraws.
TEST(KeyView, RefreshFollowsTheFileAndSkipsSectionsWithoutAKey) {
    FactoryModule m;
    std::vector<std::string> redrawn;
    m.panel.Subscribe([&](std::string_view c) { redrawn.emplace_back(c); });
    // Hand-edited: register 20 has attributes but no VK, register 30 a VK but nothing else.
    ASSERT_TRUE(WriteIniValue(m.ctx.paths.registers, "VKREG20", "SGC", "555555"));
    ASSERT_TRUE(WriteIniValue(m.ctx.paths.registers, "VKREG20", "KRN", "1"));
    ASSERT_TRUE(WriteIniValue(m.ctx.paths.registers, "VKREG30", "VK", "ABCD"));
    // With VKREG02 gone, the rows close up in ascending order: VKREG03 moves to row 2, VKREG13 to
    // row 12 and VKREG30 to row 13. VKREG20 has no VK, so it takes no row.
    ASSERT_TRUE(EraseSection(m.ctx.paths.registers, "VKREG02"));
    RefreshKeyView(m.ctx);
    // A single refresh redraws the key grid exactly once, whatever number of sections changed.
    EXPECT_EQ(redrawn, std::vector<std::string>{"KeyGrid"});
    EXPECT_EQ(m.panel.keyView.Cell(2, 2), "VKREG03");
    EXPECT_EQ(m.panel.keyView.Cell(13, 2), "VKREG30");
    EXPECT_EQ(m.panel.keyView.Cell(13, 0), "NULL");  // absent attributes show as NULL
    EXPECT_EQ(m.panel.keyView.Cell(14, 2), "");
    // The list follows the rows, so it skips 2 (erased) and 20 (no VK) but keeps 30.
    EXPECT_EQ(ListedRegisters(m.ctx), (std::vector<std::int64_t>{1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 30}));
    // The register without a key is still found by number and attributes.
    EXPECT_EQ(FindRegister(m.ctx, "555555", "1"), 20);
    // The register number is passed as text. Value gives nullopt for an absent key, while the view
    // shows "NULL" for it.
    const auto keyless = ReadRegister(m.ctx.paths, "20");
    ASSERT_TRUE(keyless.has_value());
    EXPECT_EQ(keyless->Value("KRN"), "1");
    EXPECT_EQ(keyless->Value("SGC"), "555555");
    EXPECT_EQ(keyless->Value("VK"), std::nullopt);
}

// A key view that cannot read the register file keeps what it showed: emptied, it would offer register 1
// as free, and the next key load would overwrite the key stored there. A deletion that cannot read the
// register changes nothing.
TEST(KeyView, RefreshThatCannotReadTheFileLeavesTheViewAndTheFreeNumberAsTheyWere) {
    // The row count, a cell and the free number are captured before the file becomes unreadable,
    // so they can be compared afterwards.
    FactoryModule m;
    const auto rows = m.panel.keyView.RowCount();
    const std::string first = m.panel.keyView.Cell(1, 0);
    const auto free = FreeRegisterNumber(m.ctx);
    {
        // While this guard lives, the register path cannot be read. Leaving the block restores it,
        // which the final check needs.
        const test::UnreadableFile folder(m.ctx.paths.registers);
        // Both calls signal the failure by throwing ReadFailure instead of clearing the view.
        EXPECT_THROW(RefreshKeyView(m.ctx), ReadFailure);
        EXPECT_THROW(FillKeyView(m.ctx), ReadFailure);
        EXPECT_EQ(m.panel.keyView.RowCount(), rows);
        EXPECT_EQ(m.panel.keyView.Cell(1, 0), first);
        EXPECT_EQ(FreeRegisterNumber(m.ctx), free);
        // A deletion that cannot read the file answers NotWritten, not NotFound.
        EXPECT_EQ(DeleteRegister(m.ctx, "1"), RegisterErase::NotWritten);
    }
    // Once the file is readable again, register 1 still holds its key.
    EXPECT_NE(ReadIniValue(m.ctx.paths.registers, "VKREG01", "VK"), "NULL");
}

// Only rows 1 to 13 count. For example, {1, 2, 4} gives 3, and Range(1, 12) plus 14 gives 13
// because 14 lies past those rows.
TEST(Registers, FreeNumberIsTheFirstGapAmongRowsOneToThirteen) {
    const struct {
        std::set<int> present;
        std::optional<int> expected;  // nothing: rows 1 to 13 are all taken
    } cases[] = {
        {{}, 1},
        {{1, 2, 4}, 3},
        {{2, 3}, 1},
        {Range(1, 12), 13},
        {[] {
             auto s = Range(1, 12);
             s.insert(14);
             return s;
         }(),
         13},
        {Range(1, 13), std::nullopt},
        {[] {
             auto s = Range(1, 13);
             s.insert(50);
             return s;
         }(),
         std::nullopt},
    };
    // Each case uses a fresh module, filled once as at start-up, before KeepRegisters replaces the
    // file and refreshes the view. The set size in the message tells the failing case apart.
    for (const auto& c : cases) {
        test::TestModule m;
        FillKeyView(m.ctx);
        KeepRegisters(m, c.present);
        EXPECT_EQ(FreeRegisterNumber(m.ctx), c.expected) << c.present.size();
    }
    // The factory file holds registers 1 to 13, so no number is free.
    FactoryModule factory;
    EXPECT_EQ(FreeRegisterNumber(factory.ctx), std::nullopt);
}

// Numbers are listed in ascending order whatever their value, but only as many as there are
// register rows. Range(1, 16) therefore lists 1 to 14.
TEST(Registers, ListCoversTheKeyViewRowsOnly) {
    const struct {
        std::set<int> present;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {{}, {}},
        {{1, 2, 3}, {1, 2, 3}},
        {{5, 40, 99}, {5, 40, 99}},
        {Range(1, 16), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    };
    for (const auto& c : cases) {
        test::TestModule m;
        FillKeyView(m.ctx);
        KeepRegisters(m, c.present);
        EXPECT_EQ(ListedRegisters(m.ctx), c.expected);
    }
    // Registers past the fourteenth are stored and readable by number all the same.
    test::TestModule m;
    // This module never fills its view, which shows that storage does not depend on the view.
    KeepRegisters(m, Range(1, 16));
    EXPECT_EQ(ReadIniValue(m.ctx.paths.registers, "VKREG16", "VK"), "00112233");
}

// The outcome for each text and the section it removes are fixed here. "5", "05" and "005" all
// remove VKREG05.
TEST(Registers, DeleteNamesTheSectionByTheNumbersValue) {
    const struct {
        const char* number;
        RegisterErase outcome;
        const char* erased;  // the section gone afterwards
    } cases[] = {
        {"5", RegisterErase::Erased, "VKREG05"},   {"05", RegisterErase::Erased, "VKREG05"},
        {"005", RegisterErase::Erased, "VKREG05"}, {"12", RegisterErase::Erased, "VKREG12"},
        {"012", RegisterErase::NotFound, nullptr}, {"50", RegisterErase::NotFound, nullptr},
        {"abc", RegisterErase::NotFound, nullptr}, {"", RegisterErase::NotFound, nullptr},
        {"-1", RegisterErase::NotFound, nullptr},
    };
    for (const auto& c : cases) {
        FactoryModule m;
        // A byte-for-byte snapshot lets the NotFound cases prove that the file was left untouched.
        const std::string before = test::ReadFile(m.ctx.paths.registers);
        EXPECT_EQ(DeleteRegister(m.ctx, c.number), c.outcome) << c.number;
        if (c.erased) {
            EXPECT_FALSE(SectionExists(m.ctx.paths.registers, c.erased));
            const auto listed = ListedRegisters(m.ctx);
            // Adding 5 skips the "VKREG" prefix, so "VKREG05" becomes "05", which stoi reads as 5.
            EXPECT_EQ(std::find(listed.begin(), listed.end(), std::stoi(c.erased + 5)), listed.end())
                << "the key view was not refreshed";
            // With one of the thirteen factory registers gone, the other twelve close up and leave
            // row 13 blank.
            EXPECT_EQ(m.panel.keyView.Cell(13, 2), "");
        } else {
            EXPECT_EQ(test::ReadFile(m.ctx.paths.registers), before);
        }
    }
}

// The file-size limit is set in a forked child, so only the child is affected. The parent checks
// the child's exit status and then the file contents.
TEST(Registers, DeleteThatCannotReachTheDiskIsNotReportedAsDone) {
    FactoryModule m;
    const std::string before = test::ReadFile(m.ctx.paths.registers);
    // A file-size limit below the register file makes its rewrite fail (for root as well).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, an oversized write fails with an error instead of killing the
        // child, so DeleteRegister sees the failure and returns it.
        std::signal(SIGXFSZ, SIG_IGN);
        // The soft and hard limits are equal, so the child cannot raise the limit again.
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(DeleteRegister(m.ctx, "5") == RegisterErase::NotWritten ? 0 : 1);
    }
    int status = 0;
    // An exit status of 0 means that DeleteRegister returned NotWritten.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a failed delete was reported as done";
    // The failed rewrite must leave the old file content in place.
    EXPECT_EQ(test::ReadFile(m.ctx.paths.registers), before);
}

// A result of 0 means no register matched. A trailing space, or "01" where "1" is stored, does not
// match.
TEST(Registers, FindMatchesSupplyGroupAndRevisionAsExactText) {
    FactoryModule m;
    const struct {
        const char *sgc, *krn;
        int expected;
    } cases[] = {
        {"201457", "3", 3},  {"201457", "9", 0}, {"999999", "9", 12}, {"000000", "2", 13},
        {"201457 ", "1", 0}, {"201462", "1", 9}, {"201457", "01", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FindRegister(m.ctx, c.sgc, c.krn), c.expected) << c.sgc << "/" << c.krn;
}

// The attributes are complete, and the SGC has ten digits. The stored SGC is its last six digits
// ("0000123457" gives "123457"), and BASEDATE is the first four characters of the base date.
LoadedKey ReferenceKey() {
    return LoadedKey{.vk = "00112233445566778899AABBCCDDEEFF",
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
                     .ulm = "1000000"};
}

// Register 4 is deleted first so that 4 is the free number, as it would be before a key load.
TEST(Registers, StoredKeyCarriesEveryAttributeInOrder) {
    FactoryModule m;
    ASSERT_TRUE(DeleteRegister(m.ctx, "4") == RegisterErase::Erased);
    ASSERT_EQ(FreeRegisterNumber(m.ctx), 4);
    ASSERT_TRUE(StoreLoadedKey(m.ctx, 4, ReferenceKey()));
    const std::vector<test::FileEntry> expected = {
        {"VKREG04", "VK", "00112233445566778899AABBCCDDEEFF"},
        {"VKREG04", "KT", "2"},
        {"VKREG04", "SGC", "123457"},
        {"VKREG04", "TYPE", "VUDK"},
        {"VKREG04", "KRN", "4"},
        {"VKREG04", "BASEDATE", "2014"},
        {"VKREG04", "BASEDATEISO", "20140101T000000Z"},
        {"VKREG04", "KEN", "255"},
        {"VKREG04", "DKGA", "04"},
        {"VKREG04", "IUT", "20990101T000000Z"},
        {"VKREG04", "ACT", "20140101T000000Z"},
        {"VKREG04", "EXP", "20990101T000000Z"},
        {"VKREG04", "CLM", "0947F1D4"},
        {"VKREG04", "CLU", "0"},
        {"VKREG04", "SBM", "FFFF"},
        {"VKREG04", "ULM", "1000000"},
        {"VKREG04", "STATE", "ACTIVE"},
    };
    std::vector<test::FileEntry> stored;
    for (const auto& e : test::FileEntries(m.ctx.paths.registers))
        if (e.section == "VKREG04") stored.push_back(e);
    // The stored entries are compared in file order. TYPE "VUDK" appears with KT "2", and STATE is
    // set to ACTIVE.
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(m.panel.keyView.Cell(4, 1), "00112233445566778899AABBCCDDEEFF");
    // The search uses the stored six-digit SGC, not the ten-digit one that was loaded.
    EXPECT_EQ(FindRegister(m.ctx, "123457", "4"), 4);
    // Storing fills the only gap, so no number is free any more.
    EXPECT_EQ(FreeRegisterNumber(m.ctx), std::nullopt);
}

TEST(Registers, ReplacingARegisterKeepsUntouchedKeysAndOmitsAnUnknownType) {
    FactoryModule m;
    // Register 5 is first marked PENDING and given an extra key, so the test can show what storing
    // a key resets and what it keeps.
    ASSERT_TRUE(MarkPending(m.ctx, 5));
    ASSERT_TRUE(WriteIniValue(m.ctx.paths.registers, "VKREG05", "NOTE", "kept"));
    LoadedKey key = ReferenceKey();
    key.ktc = "7";
    key.bdt = "20";   // shorter than a year: stored as it is, never read past its end
    key.sgc = "123";  // shorter than the ten-digit field
    ASSERT_TRUE(StoreLoadedKey(m.ctx, 5, key));
    const auto& regs = m.ctx.paths.registers;
    EXPECT_EQ(ReadIniValue(regs, "VKREG05", "TYPE"), "VUDK");  // the earlier value stays
    EXPECT_EQ(ReadIniValue(regs, "VKREG05", "KT"), "7");
    EXPECT_EQ(ReadIniValue(regs, "VKREG05", "NOTE"), "kept");
    EXPECT_EQ(ReadIniValue(regs, "VKREG05", "STATE"), "ACTIVE");
    EXPECT_EQ(ReadIniValue(regs, "VKREG05", "BASEDATE"), "20");
    // An SGC shorter than ten digits is stored as empty text.
    EXPECT_EQ(ReadIniValue(regs, "VKREG05", "SGC"), "");

    // This module has no factory files, so register 9 is the only one and lands in row 1.
    // StoreLoadedKey refreshes the view by itself.
    test::TestModule fresh;
    ASSERT_TRUE(StoreLoadedKey(fresh.ctx, 9, key));
    // With KT 7, no TYPE is written at all.
    EXPECT_FALSE(ValueExists(fresh.ctx.paths.registers, "VKREG09", "TYPE"));
    EXPECT_EQ(fresh.panel.keyView.Cell(1, 2), "VKREG09");
}

// The expected text is the factory file with one change: the first "STATE=ACTIVE" after the
// [VKREG03] header becomes PENDING. The value 12 is the length of "STATE=ACTIVE". Comparing the
// whole file proves that nothing else moves.
TEST(Registers, MarkPendingChangesTheStateAlone) {
    FactoryModule m;
    std::string expected = test::ReadFile(m.ctx.paths.registers);
    const std::string active = "[VKREG03]";
    const auto at = expected.find("STATE=ACTIVE", expected.find(active));
    expected.replace(at, 12, "STATE=PENDING");
    ASSERT_TRUE(MarkPending(m.ctx, 3));
    EXPECT_EQ(test::ReadFile(m.ctx.paths.registers), expected);
}

// Registers far past the rows, such as 77 and 99, are included to show that erasing is not limited
// to the listed ones.
TEST(Registers, EraseAllEmptiesFileAndKeyView) {
    FactoryModule m;
    KeepRegisters(m, {1, 2, 14, 77, 99});
    SettingsChange change;
    // The erasure is only staged in the change; the file changes on Commit, and the view is
    // refreshed separately afterwards.
    EraseAllRegisters(change, m.ctx.paths);
    ASSERT_TRUE(change.Commit());
    RefreshKeyView(m.ctx);
    for (int n = 1; n <= 99; ++n) EXPECT_FALSE(SectionExists(m.ctx.paths.registers, RegisterSection(n))) << n;
    EXPECT_TRUE(ListedRegisters(m.ctx).empty());
    EXPECT_EQ(FreeRegisterNumber(m.ctx), 1);
    // The title row survives while every register row becomes blank.
    EXPECT_EQ(m.panel.keyView.Cell(0, 2), "Register");
    EXPECT_EQ(m.panel.keyView.Cell(1, 1), "");
}

}  // namespace
}  // namespace zub6
