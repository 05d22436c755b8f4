// Crash consistency: a process killed at a random moment during a storm of writes leaves every file
// whole, holding exactly the values of some point of its write sequence.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "store/IniFile.h"
#include "support/TestModule.h"

namespace zub6 {
namespace {

constexpr int kSections = 5;

// A character, not a one-letter string, in front: GCC 12 at -O3 takes "x" + std::string for an
// overlapping copy (a false -Wrestrict), which the project's -Werror builds refuse.
std::string Section(int s) { return 'S' + std::to_string(s); }
// Long enough that a torn write would show as a short or mixed value.
std::string Value(int i) { return 'v' + std::to_string(i) + "-" + std::string(200, static_cast<char>('a' + i % 26)); }
int Number(const std::string& value) { return std::stoi(value.substr(1)); }

// Write i (from 1 on) stores Value(i) into section i mod 5 of every file, file by file.
[[noreturn]] void WriteStorm(const std::vector<std::string>& files) {
    for (int i = 1;; ++i)
        for (const auto& file : files) static_cast<void>(WriteIniValue(file, Section(i % kSections), "K", Value(i)));
}

// The file as it must be after writes 1..last: each section holds its latest value up to `last`.
void ExpectStateAfter(const std::string& file, int last) {
    for (int s = 0; s < kSections; ++s) {
        int expected = 0;
        for (int i = 1; i <= last; ++i)
            if (i % kSections == s) expected = i;
        EXPECT_EQ(ReadIniValue(file, Section(s), "K"), Value(expected)) << file << " after write " << last;
    }
}

TEST(IniCrash, KilledWriterLeavesOldOrNewFilesNeverTornOnes) {
    test::TempDir dir;
    const std::vector<std::string> files = {dir.File("ZUB6.INI"), dir.File("ZUB6CONF.INI"), dir.File("ZUB6DET.INI")};
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 5; ++round) {
        for (const auto& file : files) {
            std::vector<IniEntry> start;
            for (int s = 0; s < kSections; ++s) start.push_back({Section(s), "K", Value(0)});
            ASSERT_TRUE(WriteIniValues(file, start));
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) WriteStorm(files);
        // Let the storm get going, then kill it somewhere in the middle of a write.
        for (int wait = 0; wait < 500 && ReadIniValue(files.back(), Section(1), "K") == Value(0); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        int highest = 0;
        for (const auto& file : files) {
            int last = 0;
            for (int s = 0; s < kSections; ++s) {
                const std::string value = ReadIniValue(file, Section(s), "K");
                ASSERT_EQ(value.rfind('v', 0), 0u) << file << " lost section " << s;
                last = std::max(last, Number(value));
            }
            ExpectStateAfter(file, last);
            highest = std::max(highest, last);
        }
        EXPECT_GT(highest, 0) << "the writer was killed before its first write";
        // Writing goes on normally after a crash, whatever the crash left behind.
        ASSERT_TRUE(WriteIniValue(files[0], "AFTER", "K", "1"));
        EXPECT_EQ(ReadIniValue(files[0], "AFTER", "K"), "1");
        ASSERT_TRUE(EraseSection(files[0], "AFTER"));
    }
}

}  // namespace
}  // namespace zub6
