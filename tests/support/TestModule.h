// A module context over real settings files in a fresh temporary directory, with a fixed clock,
// a seeded generator, an instant event pump and dialogs that record what they were asked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ModuleContext.h"

namespace zub6::test {

class RecordingDialogs final : public OperatorDialogs {
public:
    void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
    std::optional<std::string> AskSaveFileName(std::string_view suggested) override {
        asked.emplace_back(suggested);
        return saveAnswer;
    }
    void Terminate(int exitCode) override { exitCodes.push_back(exitCode); }

    std::vector<std::string> messages;
    std::vector<std::string> asked;
    std::vector<int> exitCodes;
    std::optional<std::string> saveAnswer;  // what the save dialog answers
};

// A temporary directory removed with its contents at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Text of a whole file ("" when missing); writing a whole file.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// A settings file made unreadable, root included: a folder in its place (it opens, and reading it fails
// with EISDIR). Its bytes are kept and put back when this is destroyed.
class UnreadableFile {
public:
    explicit UnreadableFile(std::string path);
    ~UnreadableFile();
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;

private:
    std::string path_;
    std::string bytes_;
};

// This process's file limit lowered to its lowest free descriptor, so that every file it opens fails with
// EMFILE, until this is destroyed (for a test's child process or one that opens nothing meanwhile).
class NoDescriptorLeft {
public:
    NoDescriptorLeft();
    ~NoDescriptorLeft();
    NoDescriptorLeft(const NoDescriptorLeft&) = delete;
    NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;
    bool Lowered() const { return lowered_; }

private:
    struct Limit {
        unsigned long long soft = 0, hard = 0;
    } before_;
    bool lowered_ = false;
};

struct TestModule {
    TempDir dir;
    Panel panel;
    FixedClock clock{DateTime{2025, 1, 31, 14, 25, 30}};
    SeededRandom random;
    InstantEventPump pump;
    RecordingDialogs dialogs;
    ModuleContext ctx{SettingsPaths::InDirectory(dir.path().string()), panel, clock, random, pump, dialogs};
};

}  // namespace zub6::test
