// The event log: view and file together, growth to 20 entries, a missing or uncreatable log file.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/EventLog.h"
#include "store/IniFile.h"
#include "support/TestModule.h"

namespace zub6 {
namespace {

// Collects every cell of one view row in column order so a whole row compares against a single
// vector. Row 0 holds the column headings.
std::vector<std::string> Row(const GridTable& view, std::size_t row) {
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < view.ColumnCount(); ++c) cells.push_back(view.Cell(row, c));
    return cells;
}

// Puts a hand-made LOGk section straight into the file, bypassing AppendEvent, so a test can set
// up gaps. The ASSERT_TRUE inside this void helper returns only from the helper, not from the
// calling test.
void WriteLogEntry(const std::string& file, int k, const std::string& message) {
    const std::string s = "LOG" + std::to_string(k);
    ASSERT_TRUE(WriteIniValues(
        file,
        std::vector<IniEntry>{{s, "TIMESTAMP", "20240101T000000Z"}, {s, "EVENTTYPE", "51"}, {s, "MESSAGE", message}}));
}

TEST(EventLog, FirstEventCreatesTheFileWithThatEventAlone) {
    test::TestModule m;
    std::vector<std::string> redrawn;
    // Every redraw notice is recorded by name. The count of "LogGrid" below expects two redraws,
    // one from the load and one from the first append.
    m.panel.Subscribe([&](std::string_view c) { redrawn.emplace_back(c); });
    LoadLog(m.ctx);
    EXPECT_EQ(m.panel.logView.RowCount(), 1u);
    EXPECT_EQ(Row(m.panel.logView, 0), (std::vector<std::string>{"Entry", "TimeStamp", "EventType", "Message"}));
    // Loading a missing log shows only the heading row and creates no file. The file first appears
    // when an event is appended.
    EXPECT_FALSE(std::filesystem::exists(m.ctx.paths.log));

    AppendEvent(m.ctx, EventType::Command, "Delete Key:SM!KD22");
    EXPECT_EQ(m.panel.logView.RowCount(), 2u);
    EXPECT_EQ(Row(m.panel.logView, 1), (std::vector<std::string>{"0", "20250131T142530Z", "51", "Delete Key:SM!KD22"}));
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "TIMESTAMP"), "20250131T142530Z");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "EVENTTYPE"), "51");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "MESSAGE"), "Delete Key:SM!KD22");
    // The new file holds the single entry as LOG0 and no LOG1 section.
    EXPECT_FALSE(SectionExists(m.ctx.paths.log, "LOG1"));
    EXPECT_EQ(std::count(redrawn.begin(), redrawn.end(), "LogGrid"), 2);
}

TEST(EventLog, KeepsTheNewestTwentyNewestFirst) {
    test::TestModule m;
    LoadLog(m.ctx);
    // The clock moves one second after each append. Event 1 carries the start stamp and event 25 a
    // stamp 24 seconds later, which is what LOG0 must hold.
    for (int i = 1; i <= 25; ++i) {
        AppendEvent(m.ctx, EventType::Command, "event " + std::to_string(i));
        m.clock.Advance(1);
    }
    const auto& log = m.ctx.paths.log;
    EXPECT_EQ(ReadIniValue(log, "LOG0", "MESSAGE"), "event 25");
    EXPECT_EQ(ReadIniValue(log, "LOG0", "TIMESTAMP"), "20250131T142554Z");
    // Only twenty entries survive. LOG0 is event 25, so LOG19 is event 25 - 19 = 6; events 1 to 5
    // are dropped and no LOG20 is left.
    EXPECT_EQ(ReadIniValue(log, "LOG19", "MESSAGE"), "event 6");
    EXPECT_FALSE(SectionExists(log, "LOG20"));
    // 21 rows are the heading plus twenty entries. Column 0 of row r shows entry number r - 1, so
    // entries number from 0, newest first.
    ASSERT_EQ(m.panel.logView.RowCount(), 21u);
    for (std::size_t r = 1; r <= 20; ++r) EXPECT_EQ(m.panel.logView.Cell(r, 0), std::to_string(r - 1));

    // A restart shows the same view.
    test::TestModule restarted;
    // The second module reads the same file. Its fresh LoadLog must rebuild a view identical row
    // by row, heading included.
    restarted.ctx.paths = m.ctx.paths;
    LoadLog(restarted.ctx);
    ASSERT_EQ(restarted.panel.logView.RowCount(), 21u);
    for (std::size_t r = 0; r <= 20; ++r) EXPECT_EQ(Row(restarted.panel.logView, r), Row(m.panel.logView, r));
}

TEST(EventLog, LoadStopsAtAGapAndTheNextAppendLeavesWhatLiesBeyond) {
    test::TestModule m;
    const auto& log = m.ctx.paths.log;
    // LOG2 is missing, so loading reads LOG0 and LOG1 and stops there. The view is the heading
    // plus two rows, and column 3 (the message) of row 2 is "one".
    WriteLogEntry(log, 0, "zero");
    WriteLogEntry(log, 1, "one");
    WriteLogEntry(log, 3, "three");
    LoadLog(m.ctx);
    ASSERT_EQ(m.panel.logView.RowCount(), 3u);
    EXPECT_EQ(m.panel.logView.Cell(2, 3), "one");

    // The append rewrites only the entries the view holds, shifted down by one ("new", "zero",
    // "one" in LOG0 to LOG2). The unread LOG3 stays "three" in the file.
    AppendEvent(m.ctx, EventType::Command, "new");
    EXPECT_EQ(ReadIniValue(log, "LOG0", "MESSAGE"), "new");
    EXPECT_EQ(ReadIniValue(log, "LOG1", "MESSAGE"), "zero");
    EXPECT_EQ(ReadIniValue(log, "LOG2", "MESSAGE"), "one");
    EXPECT_EQ(ReadIniValue(log, "LOG3", "MESSAGE"), "three");
}

TEST(EventLog, AnOverlongHandEditedLogIsCutBackToTwentyEntries) {
    test::TestModule m;
    std::vector<IniEntry> entries;
    // Thirty sections LOG0..LOG29, each key holding "old k", ten more than the log keeps.
    for (int k = 0; k < 30; ++k)
        for (const char* key : {"TIMESTAMP", "EVENTTYPE", "MESSAGE"})
            entries.push_back({"LOG" + std::to_string(k), key, "old " + std::to_string(k)});
    ASSERT_TRUE(WriteIniValues(m.ctx.paths.log, entries));
    LoadLog(m.ctx);
    // Loading does not trim. All thirty entries show (31 rows with the heading), and the last row
    // is numbered 29.
    EXPECT_EQ(m.panel.logView.RowCount(), 31u);
    EXPECT_EQ(m.panel.logView.Cell(30, 0), "29");

    // The append cuts back to twenty: "new" plus old 0..18, so row 20 and LOG19 hold "old 18".
    // LOG30 reading absent shows the thirty old entries were not all shifted down by one.
    AppendEvent(m.ctx, EventType::Command, "new");
    EXPECT_EQ(m.panel.logView.RowCount(), 21u);
    EXPECT_EQ(m.panel.logView.Cell(20, 3), "old 18");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG19", "MESSAGE"), "old 18");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG30", "MESSAGE"), "NULL");
}

TEST(EventLog, LogFileDeletedWhileRunningIsRecreatedFromTheView) {
    test::TestModule m;
    LoadLog(m.ctx);
    AppendEvent(m.ctx, EventType::Command, "first");
    AppendEvent(m.ctx, EventType::Command, "second");
    // The file vanishes behind the module's back while the view still holds "first" and "second".
    std::filesystem::remove(m.ctx.paths.log);

    // The next append writes the whole view back: "third" at LOG0, "second" at LOG1, "first" at
    // LOG2. No dialog is raised for the missing file.
    AppendEvent(m.ctx, EventType::Command, "third");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "MESSAGE"), "third");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG2", "MESSAGE"), "first");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "EVENTTYPE"), "51");
    EXPECT_TRUE(m.dialogs.messages.empty());
}

TEST(EventLog, LogFileThatCannotBeCreatedEndsTheProcess) {
    test::TestModule m;
    // PLAIN is an ordinary file, so no log can ever be created under it. The test dialogs record
    // the administrator message and exit code 1, and the test goes on to check them.
    test::WriteFile(m.dir.File("PLAIN"), "");
    m.ctx.paths.log = m.dir.File("PLAIN") + "/ZUB6LOG.INI";
    // Loading the missing log raises nothing. The failure shows only when AppendEvent tries to
    // create the file.
    LoadLog(m.ctx);
    AppendEvent(m.ctx, EventType::Command, "Load ROM key command not completed");
    EXPECT_EQ(m.dialogs.messages, std::vector<std::string>{"Could Not Create LOG INI File - Call Your Administrator!"});
    EXPECT_EQ(m.dialogs.exitCodes, std::vector<int>{1});
}

// A missing log file that cannot be created for the moment (no descriptor left) is no reason to end the
// module, unlike one whose folder cannot take it: the event is shown and reported as not written, and the
// next event creates the file with both (run in a child process, whose file limit is lowered).
TEST(EventLog, MissingLogFileWithoutADescriptorLeftIsWrittenByTheNextEvent) {
    // Runs in a child process because the lowered descriptor limit holds for the whole process.
    // The child exits 2 when the limit could not be lowered and 1 on any failed expectation, so
    // only 0 passes.
    EXPECT_EXIT(
        {
            test::TestModule m;
            LoadLog(m.ctx);
            {
                const test::NoDescriptorLeft none;
                if (!none.Lowered()) std::_Exit(2);
                AppendEvent(m.ctx, EventType::Command, "Delete Key:SM!KD99");
            }
            EXPECT_TRUE(m.dialogs.exitCodes.empty());
            EXPECT_EQ(m.dialogs.messages,
                      std::vector<std::string>{"The event log could not be written: " + m.ctx.paths.log +
                                               ": cannot open it to read: Too many open files"});
            EXPECT_EQ(m.panel.logView.Cell(1, 3), "Delete Key:SM!KD99");
            EXPECT_FALSE(std::filesystem::exists(m.ctx.paths.log));

            AppendEvent(m.ctx, EventType::Command, "Delete Key:SM!KD00");
            EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "MESSAGE"), "Delete Key:SM!KD00");
            EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG1", "MESSAGE"), "Delete Key:SM!KD99");
            EXPECT_EQ(m.dialogs.messages.size(), 1u);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A log file that cannot be read at load leaves the view as it was: never shown as empty.
TEST(EventLog, LogThatCannotBeReadLeavesTheViewAsItWas) {
    test::TestModule m;
    // One entry written and loaded gives a view of the heading plus "kept".
    WriteLogEntry(m.ctx.paths.log, 0, "kept");
    LoadLog(m.ctx);
    // While folder is alive, the log path cannot be read. The reload must throw ReadFailure and
    // leave both rows in place rather than clear the view first.
    const test::UnreadableFile folder(m.ctx.paths.log);
    EXPECT_THROW(LoadLog(m.ctx), ReadFailure);
    ASSERT_EQ(m.panel.logView.RowCount(), 2u);
    EXPECT_EQ(m.panel.logView.Cell(1, 3), "kept");
}

}  // namespace
}  // namespace zub6
