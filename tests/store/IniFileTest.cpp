// The settings file helpers over real files: hand-edited layouts, in-place edits, refused and failed
// writes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "store/IniFile.h"
#include "store/SettingsChange.h"
#include "support/TestModule.h"

namespace zub6 {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::string ToLf(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return out;
}

// A file as an operator might leave it after editing by hand.
const std::string kHandEdited =
    "; edited by hand\r\n"
    "orphan=before any section\r\n"
    "[COMPORT]\r\n"
    "  Comport = 7 \r\n"
    "COMPORT=8\r\n"
    "baud=\r\n"
    "\r\n"
    "  [ setup ]  \r\n"
    "SMTYPE=tsm500\r\n"
    "[EMPTY]\r\n"
    "\r\n"
    "[COMPORT]\r\n"
    "EXTRA=1\r\n"
    "[VALS]\r\n"
    "EQ=a=b\r\n"
    "BYTES=\xE9\xFF caf\xC3\xA9\r\n"
    "ABSENT=NULL\r\n"
    "TAB=\tx\ty\t\r\n"
    "LAST=no line end";

struct ReadCase {
    const char* section;
    const char* key;
    std::string expected;
};

const std::vector<ReadCase> kReads = {
    {"COMPORT", "COMPORT", "7"},    // blanks around name and value, first of two keys
    {"comport", " Comport ", "7"},  // case and blanks of the asked names
    {"COMPORT", "BAUD", ""},        // present but empty
    {"COMPORT", "EXTRA", "NULL"},   // only in the second occurrence of the section
    {"SETUP", "smtype", "tsm500"},  // header with blanks inside and around the brackets
    {"EMPTY", "X", "NULL"},         // header without keys
    {"MISSING", "X", "NULL"},
    {"", "orphan", "NULL"},  // keys before the first header belong to no section
    {"VALS", "EQ", "a=b"},   // value runs from the first "="
    {"VALS", "BYTES", "\xE9\xFF caf\xC3\xA9"},
    {"VALS", "ABSENT", "NULL"},
    {"VALS", "TAB", "x\ty"},
    {"VALS", "LAST", "no line end"},
};

TEST(IniRead, HandEditedFilesWithCrLfAndLfLineEnds) {
    TempDir dir;
    const std::string file = dir.File("HAND.INI");
    for (const std::string& contents : {kHandEdited, ToLf(kHandEdited)}) {
        WriteFile(file, contents);
        for (const auto& c : kReads)
            EXPECT_EQ(ReadIniValue(file, c.section, c.key), c.expected) << c.section << "/" << c.key;
        EXPECT_TRUE(SectionExists(file, "comport"));
        EXPECT_TRUE(SectionExists(file, "SETUP"));
        EXPECT_FALSE(SectionExists(file, "EMPTY"));
        EXPECT_FALSE(SectionExists(file, "MISSING"));
        EXPECT_TRUE(ValueExists(file, "COMPORT", "baud"));
        EXPECT_TRUE(ValueExists(file, "VALS", "ABSENT"));
        EXPECT_FALSE(ValueExists(file, "COMPORT", "EXTRA"));
        EXPECT_EQ(ReadFile(file), contents) << "reading must not touch the file";
    }
}

TEST(IniRead, MissingFileReadsAbsentAndEveryReadSeesTheDiskAsItIsNow) {
    TempDir dir;
    const std::string file = dir.File("NEW.INI");
    EXPECT_EQ(ReadIniValue(file, "A", "K"), "NULL");
    EXPECT_FALSE(SectionExists(file, "A"));
    EXPECT_FALSE(ValueExists(file, "A", "K"));
    EXPECT_FALSE(std::filesystem::exists(file));
    WriteFile(file, "[A]\nK=1\n");
    EXPECT_EQ(ReadIniValue(file, "A", "K"), "1");
    WriteFile(file, "[A]\nK=2\n");
    EXPECT_EQ(ReadIniValue(file, "A", "K"), "2");
}

// The reads of a file that is there but cannot be read, each of which must fail with the file and why.
void ExpectEveryReadFails(const std::string& file, const std::string& why) {
    const auto failsSo = [&](const std::function<void()>& read) {
        try {
            read();
            ADD_FAILURE() << file << " read as if it held values";
        } catch (const ReadFailure& failure) {
            EXPECT_EQ(failure.File(), file);
            EXPECT_EQ(failure.Reason(), why);
            EXPECT_EQ(std::string(failure.what()), file + ": " + why);
        }
    };
    failsSo([&] { ReadIniValue(file, "A", "K"); });
    failsSo([&] { SectionExists(file, "A"); });
    failsSo([&] { ValueExists(file, "A", "K"); });
    failsSo([&] { IniSnapshot{file}; });
    failsSo([&] { ReadSettingsText(file); });
}

// Only a missing file (or a plain file where its folder would be), section or key is absent. A file that is
// there but cannot be read is a failure from every read, with the file and why, and it is not rewritten:
// a write that cannot read what it would keep fails with the same cause.
TEST(IniRead, AFileThatCannotBeReadIsAFailureNeverAnAbsentValue) {
    TempDir dir;
    WriteFile(dir.File("PLAIN"), "not a folder");
    WriteFile(dir.File("HELD.INI"), "[A]\nK=1\n");
    for (const std::string& absent : {dir.File("NEW.INI"), dir.File("PLAIN") + "/ZUB6.INI"}) {
        EXPECT_EQ(ReadIniValue(absent, "A", "K"), "NULL") << absent;
        EXPECT_FALSE(SectionExists(absent, "A")) << absent;
        EXPECT_FALSE(ValueExists(absent, "A", "K")) << absent;
    }
    {
        const test::UnreadableFile folder(dir.File("HELD.INI"));
        ExpectEveryReadFails(dir.File("HELD.INI"), "cannot read it: Is a directory");
        const WriteResult written = WriteIniValue(dir.File("HELD.INI"), "A", "K", "2");
        EXPECT_FALSE(written);
        EXPECT_EQ(written.Reason(), "cannot read it: Is a directory");
        EXPECT_FALSE(written.Transient());
    }
    EXPECT_EQ(ReadIniValue(dir.File("HELD.INI"), "A", "K"), "1");

    // No descriptor left (in a child process, whose file limit is lowered): a moment's shortage, no value.
    EXPECT_EXIT(
        {
            const test::NoDescriptorLeft none;
            if (!none.Lowered()) std::_Exit(2);
            ExpectEveryReadFails(dir.File("HELD.INI"), "cannot open it to read: Too many open files");
            const WriteResult written = WriteIniValue(dir.File("HELD.INI"), "A", "K", "2");
            const bool failedForTheMoment =
                !written && written.Transient() && written.Reason() == "cannot open it to read: Too many open files";
            std::_Exit(::testing::Test::HasFailure() || !failedForTheMoment ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadIniValue(dir.File("HELD.INI"), "A", "K"), "1");
}

TEST(IniRead, ALastLineCutAfterItsCarriageReturnEndsThere) {
    const struct {
        std::string before, value, afterWrite;
    } cases[] = {
        {"[A]\r\nX=1\r", "1", "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n"},
        {"[A]\nX=a\r\r", "a\r", "[A]\nX=a\r\r\n\n[B]\nY=2\n"},  // a CR inside the value stays in it
    };
    TempDir dir;
    const std::string file = dir.File("CUT.INI");
    for (const auto& c : cases) {
        WriteFile(file, c.before);
        EXPECT_EQ(ReadIniValue(file, "A", "X"), c.value);
        ASSERT_TRUE(WriteIniValue(file, "B", "Y", "2"));
        EXPECT_EQ(ReadFile(file), c.afterWrite);
        EXPECT_EQ(ReadIniValue(file, "A", "X"), c.value);
    }
    WriteFile(file, "[A]\r\nX=1\r");
    ASSERT_TRUE(WriteIniValue(file, "A", "X", "5"));
    EXPECT_EQ(ReadFile(file), "[A]\r\nX=5\r");
}

struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    std::string value;
    std::string after;
};

const std::vector<WriteCase> kWrites = {
    {"replace keeps the file's spelling and CRLF", "[COMPORT]\r\nCOMPORT = 100\r\nBAUD=9600\r\n", "comport", "Comport",
     "7", "[COMPORT]\r\nCOMPORT =7\r\nBAUD=9600\r\n"},
    {"new key follows the section's last key line", "[A]\nX=1\n\n; note\n[B]\nY=2\n", "A", "Z", "3",
     "[A]\nX=1\nZ=3\n\n; note\n[B]\nY=2\n"},
    {"new section at the end", "[A]\nX=1\n", "B", "Y", "2", "[A]\nX=1\n\n[B]\nY=2\n"},
    {"new section in a CRLF file", "[A]\r\nX=1\r\n", "B", "Y", "2", "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n"},
    {"append after a last line without line end", "[A]\nX=1", "A", "Y", "2", "[A]\nX=1\nY=2\n"},
    {"replace in a last line without line end", "[A]\nX=1", "A", "X", "5", "[A]\nX=5"},
    {"key into a header without keys", "[A]\n[B]\nY=1\n", "a", "X", "1", "[A]\nX=1\n[B]\nY=1\n"},
    {"first of two sections", "[A]\nX=1\n[A]\nY=2\n", "A", "Y", "3", "[A]\nX=1\nY=3\n[A]\nY=2\n"},
    {"first of two keys", "[A]\nX=1\nX=2\n", "A", "x", "9", "[A]\nX=9\nX=2\n"},
    {"8-bit value into an empty file", "", "A", "K", "\xE9\xFF\x80", "[A]\nK=\xE9\xFF\x80\n"},
    {"empty value", "[A]\nK=old\n", "A", "K", "", "[A]\nK=\n"},
};

TEST(IniWrite, EditsInPlaceAndReadsBack) {
    TempDir dir;
    const std::string file = dir.File("EDIT.INI");
    for (const auto& c : kWrites) {
        WriteFile(file, c.before);
        ASSERT_TRUE(WriteIniValue(file, c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(ReadFile(file), c.after) << c.name;
        EXPECT_EQ(ReadIniValue(file, c.section, c.key), c.value) << c.name;
    }
}

TEST(IniWrite, CreatesAndRewritesFilesOwnerOnly) {
    TempDir dir;
    const std::string created = dir.File("NEW.INI");
    const std::string existing = dir.File("OLD.INI");
    WriteFile(existing, "[A]\nK=1\n");
    ::chmod(existing.c_str(), 0644);
    for (const auto& file : {created, existing}) {
        ASSERT_TRUE(WriteIniValue(file, "A", "K", "2"));
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
    EXPECT_EQ(ReadFile(created), "[A]\nK=2\n");
}

TEST(IniWrite, SeveralWritesInOneGoEqualTheSameSingleWrites) {
    const std::vector<IniEntry> entries = {
        {"S", "A", "1"}, {"T", "B", "2"}, {"s", "C", "3"}, {"S", "a", "4"}, {"U", "D", ""}, {"T", "B", "5"},
    };
    TempDir dir;
    const std::string single = dir.File("SINGLE.INI");
    const std::string batch = dir.File("BATCH.INI");
    for (const auto& file : {single, batch}) WriteFile(file, "[T]\r\nZ=0\r\n");
    for (const auto& e : entries) ASSERT_TRUE(WriteIniValue(single, e.section, e.key, e.value));
    ASSERT_TRUE(WriteIniValues(batch, entries));
    EXPECT_EQ(ReadFile(batch), ReadFile(single));
    EXPECT_EQ(ReadIniValue(batch, "S", "A"), "4");
}

TEST(IniWrite, RefusesTextThatWouldBreakTheLineStructure) {
    struct Refused {
        const char* section;
        const char* key;
        const char* value;
    };
    const Refused refused[] = {
        {"A", "K", "x\r\n[VKREG01]\r\nVK=00"},
        {"A", "K", "x\ny"},
        {"A\n", "K", "v"},
        {"A]", "K", "v"},
        {"A", "K=J", "v"},
        {"A", " [K]", "v"},
        {"A", "K\r", "v"},
    };
    TempDir dir;
    const std::string file = dir.File("KEEP.INI");
    const std::string before = "[A]\nK=old\n";
    WriteFile(file, before);
    for (const auto& r : refused) {
        EXPECT_FALSE(WriteIniValue(file, r.section, r.key, r.value)) << r.section << "/" << r.key;
        EXPECT_EQ(ReadFile(file), before);
    }
    const std::vector<IniEntry> mixed = {{"A", "K", "new"}, {"A", "J", "bad\n"}};
    EXPECT_FALSE(WriteIniValues(file, mixed));
    EXPECT_EQ(ReadFile(file), before);
}

std::vector<std::string> Listing(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Failures that hold even for root: the path cannot hold a file, or the disk refuses the bytes.
TEST(IniWrite, FailedWriteReturnsFalseAndLeavesTheDiskAsItWas) {
    TempDir dir;
    const std::string folderInPlace = dir.File("FOLDER.INI");
    std::filesystem::create_directory(folderInPlace);
    WriteFile(dir.File("PLAIN"), "not a folder");
    const std::string underFile = dir.File("PLAIN") + "/ZUB6.INI";
    for (const auto& file : {folderInPlace, underFile}) EXPECT_FALSE(WriteIniValue(file, "A", "K", "v")) << file;
    // A folder is there but is no settings file; under a plain file no file can be, so there is nothing
    // to erase.
    EXPECT_FALSE(EraseSection(folderInPlace, "A"));
    EXPECT_THROW(ReadIniValue(folderInPlace, "A", "K"), ReadFailure);
    EXPECT_TRUE(EraseSection(underFile, "A"));
    EXPECT_EQ(ReadIniValue(underFile, "A", "K"), "NULL");
    EXPECT_TRUE(std::filesystem::is_directory(folderInPlace));
    EXPECT_EQ(ReadFile(dir.File("PLAIN")), "not a folder");

    // A file-size limit makes the new contents fail half-way through: the old file must stay whole.
    const std::string file = dir.File("ZUB6.INI");
    std::string before = "[VKREG01]\n";
    while (before.size() < 3000) before += "VK=5D5D5D5D5D5D5D5D3C3C3C3C3C3C3C3C9E8D7C6B\n";
    WriteFile(file, before);
    const auto listing = Listing(dir.path());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{3500, 3500};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool written = static_cast<bool>(WriteIniValue(file, "VKREG02", "VK", std::string(1000, 'A')));
        ::_exit(written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write past the limit reported success";
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(Listing(dir.path()), listing) << "a failed write left a file behind";
}

// A change to several files stages every file before any rename: one that cannot be staged leaves all of
// them (and the folder) as they were and names itself; once it can, all of them change together.
TEST(IniWrite, ChangeToSeveralFilesLandsWholeOrNotAtAll) {
    TempDir dir;
    const std::string registers = dir.File("ZUB6.INI"), config = dir.File("ZUB6CONF.INI");
    WriteFile(registers, "[VKREG01]\nVK=AB\n");
    WriteFile(config, "[KEKSLOT]\nKEKSLOTSTATE=ACTIVE\n");
    const auto change = [&] {
        SettingsChange c;
        c.EraseSection(registers, "VKREG01");
        c.Set(config, "KEKSLOT", "KEKSLOTSTATE", "NONE");
        return c.Commit();
    };
    const struct {
        const char* blocked;
        std::string file;
    } cases[] = {{".ZUB6.INI.tmp", registers}, {".ZUB6CONF.INI.tmp", config}};
    for (const auto& c : cases) {
        std::filesystem::create_directory(dir.File(c.blocked));
        const auto listing = Listing(dir.path());
        const WriteResult result = change();
        EXPECT_FALSE(result) << c.blocked;
        EXPECT_EQ(result.File(), c.file);
        EXPECT_EQ(ReadFile(registers), "[VKREG01]\nVK=AB\n");
        EXPECT_EQ(ReadFile(config), "[KEKSLOT]\nKEKSLOTSTATE=ACTIVE\n");
        EXPECT_EQ(Listing(dir.path()), listing) << "a staged file was left behind";
        std::filesystem::remove(dir.File(c.blocked));
    }
    ASSERT_TRUE(change());
    EXPECT_EQ(ReadFile(registers), "");
    EXPECT_EQ(ReadFile(config), "[KEKSLOT]\nKEKSLOTSTATE=NONE\n");
}

// Hand edits while the module runs: an editor that rewrites a file in place between the module's read
// and its rename, an editor caught between its truncation and its write, and a file that is a link.
TEST(IniWrite, AnotherWritersChangeIsReadAgainNotTurnedOver) {
    TempDir dir;
    const std::string file = dir.File("ZUB6CONF.INI");
    WriteFile(file, "[COUNTER]\nVALUE=42\n[SETUP]\nTCPPORT=5100\n");
    SettingsChange change;
    change.Set(file, "COUNTER", "VALUE", "41");
    ASSERT_TRUE(change.Stage());
    WriteFile(file, "[COUNTER]\nVALUE=42\n[SETUP]\nTCPPORT=5200\n[EDITED]\nBY=HAND\n");  // in place
    ASSERT_TRUE(change.Commit());
    EXPECT_EQ(ReadFile(file), "[COUNTER]\nVALUE=41\n[SETUP]\nTCPPORT=5200\n[EDITED]\nBY=HAND\n");
}

TEST(IniWrite, AFileCaughtEmptyIsReadAgainBeforeAnythingIsWrittenFromIt) {
    TempDir dir;
    const std::string file = dir.File("ZUB6CONF.INI");
    const std::string whole = "[COUNTER]\nVALUE=42\n[SETUP]\nTCPPORT=5100\n";
    WriteFile(file, "");  // the editor has truncated the file and writes its text a moment later
    std::thread editor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        WriteFile(file, whole);
    });
    const WriteResult written = WriteIniValue(file, "COUNTER", "VALUE", "41");
    editor.join();
    ASSERT_TRUE(written);
    EXPECT_EQ(ReadFile(file), "[COUNTER]\nVALUE=41\n[SETUP]\nTCPPORT=5100\n");

    // A file that stays empty is simply empty.
    WriteFile(file, "");
    ASSERT_TRUE(WriteIniValue(file, "COUNTER", "VALUE", "1"));
    EXPECT_EQ(ReadFile(file), "[COUNTER]\nVALUE=1\n");
}

TEST(IniWrite, ALinkedFileIsRewrittenAtItsTarget) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "real");
    const std::string target = dir.File("real/conf.ini");
    WriteFile(target, "[COUNTER]\nVALUE=42\n");
    const std::string link = dir.File("ZUB6CONF.INI");
    std::filesystem::create_symlink("real/conf.ini", link);
    ASSERT_TRUE(WriteIniValue(link, "COUNTER", "VALUE", "41"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "[COUNTER]\nVALUE=41\n");
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(Listing(dir.path() / "real"), std::vector<std::string>{"conf.ini"}) << "a staged file was left behind";
}

TEST(IniErase, RemovesEveryOccurrenceWithItsLines) {
    TempDir dir;
    const std::string file = dir.File("ERASE.INI");
    WriteFile(file, "[VKREG05]\r\nVK=1\r\n; note\r\n[KEEP]\r\nK=1\r\n[vkreg05]\r\nVK=2\r\n\r\n[LAST]\r\nL=1");
    ASSERT_TRUE(EraseSection(file, "VKREG05"));
    EXPECT_EQ(ReadFile(file), "[KEEP]\r\nK=1\r\n[LAST]\r\nL=1");
    EXPECT_FALSE(SectionExists(file, "VKREG05"));
    EXPECT_EQ(ReadIniValue(file, "VKREG05", "VK"), "NULL");

    const std::string before = ReadFile(file);
    EXPECT_TRUE(EraseSection(file, "ABSENT"));
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_TRUE(EraseSection(dir.File("NONE.INI"), "A"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("NONE.INI")));
}

// A key erased reads as absent: every line of it in the section reads look in, whatever its case and
// blanks; the header, other keys, later occurrences of the section and the line ends stay.
TEST(IniErase, AKeyGoesFromTheSectionReadsLookIn) {
    TempDir dir;
    const std::string file = dir.File("KEYS.INI");
    WriteFile(file, "[A]\r\nK=1\r\nOTHER=2\r\n k =3\r\n[B]\r\nK=4\r\n[a]\r\nK=5\r\n");
    ASSERT_TRUE(SettingsChange().EraseKey(file, "a", "K").Commit());
    EXPECT_EQ(ReadFile(file), "[A]\r\nOTHER=2\r\n[B]\r\nK=4\r\n[a]\r\nK=5\r\n");
    EXPECT_EQ(ReadIniValue(file, "A", "K"), "NULL");
    EXPECT_EQ(ReadIniValue(file, "B", "K"), "4");

    // Nothing to erase (an absent key, section or file): nothing is written or created.
    const std::string before = ReadFile(file);
    ASSERT_TRUE(SettingsChange().EraseKey(file, "A", "ABSENT").EraseKey(file, "NONE", "K").Commit());
    EXPECT_EQ(ReadFile(file), before);
    ASSERT_TRUE(SettingsChange().EraseKey(dir.File("NONE.INI"), "A", "K").Commit());
    EXPECT_FALSE(std::filesystem::exists(dir.File("NONE.INI")));
}

}  // namespace
}  // namespace zub6
