// The one owner of a directory under misuse, with the real zub6: the lock survives what a user can do to
// the files beside the settings (remove zub6.lock, replace it by a folder, an unreadable file or a link to
// a settings file), and a module started with its standard streams closed writes its output into none of
// its files.
#include <gtest/gtest.h>

#include <QProcess>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/ModuleProcess.h"
#include "support/PosConnection.h"
#include "support/TestModule.h"

namespace zub6::hardening {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 10000;

std::vector<std::string> TcpArgs(std::uint16_t port) {
    return {"--accept-conditions", "--protocol", "tcp", "--tcp-port", std::to_string(port)};
}

struct Refusal {
    int code = -1;
    std::string errors;
};

// A one-shot action run in the directory; inChild runs in the child before zub6 starts.
Refusal RunOneShot(const fs::path& dir, const QStringList& action, const std::function<void()>& inChild = {}) {
    QProcess oneShot;
    oneShot.setWorkingDirectory(QString::fromStdString(dir.string()));
    if (inChild) oneShot.setChildProcessModifier(inChild);
    oneShot.start(QString::fromStdString(e2e::ModuleExecutable()), action);
    if (!oneShot.waitForFinished(kWaitMs)) return {};
    return {oneShot.exitCode(), oneShot.readAllStandardError().toStdString()};
}

// What a user may do to zub6.lock (a file earlier modules kept their lock on): before the module starts,
// or while it runs.
struct LockFileCase {
    const char* name;
    bool beforeStart;
    std::function<void(const fs::path& lockFile)> make;
};

TEST(OneOwnerPerDirectory, TheLockHoldsWhateverIsDoneToTheLockFile) {
    const LockFileCase cases[] = {
        {"removed while the module runs", false, [](const fs::path& lock) { fs::remove(lock); }},
        {"replaced by a folder", false,
         [](const fs::path& lock) {
             fs::remove(lock);
             fs::create_directory(lock);
         }},
        {"replaced by an unreadable file", false,
         [](const fs::path& lock) {
             fs::remove(lock);
             test::WriteFile(lock.string(), "1\n");
             fs::permissions(lock, fs::perms::none);
         }},
        {"a link to ZUB6.INI before the start", true,
         [](const fs::path& lock) {
             fs::remove(lock);
             fs::create_symlink("ZUB6.INI", lock);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::uint16_t port = e2e::FreeTcpPort();
        {  // a first start makes the settings files
            e2e::ModuleProcess first(dir.path().string(), TcpArgs(port));
            ASSERT_TRUE(first.Ready()) << first.Errors();
        }
        const std::string registers = test::ReadFile(dir.File("ZUB6.INI"));
        const fs::path lockFile = dir.path() / "zub6.lock";

        if (c.beforeStart) c.make(lockFile);
        e2e::ModuleProcess running(dir.path().string(), TcpArgs(port));
        ASSERT_TRUE(running.Ready()) << running.Errors();
        if (!c.beforeStart) c.make(lockFile);
        const std::string pid = "pid " + std::to_string(running.Pid());

        e2e::ModuleProcess second(dir.path().string(), TcpArgs(e2e::FreeTcpPort()));
        EXPECT_EQ(second.WaitForExit(), 1);
        EXPECT_NE(second.Errors().find(dir.path().string()), std::string::npos) << second.Errors();
        EXPECT_NE(second.Errors().find(pid), std::string::npos) << second.Errors();
        const Refusal sanitise = RunOneShot(dir.path(), {"sanitise"});
        EXPECT_EQ(sanitise.code, 1);
        EXPECT_NE(sanitise.errors.find(pid), std::string::npos) << sanitise.errors;

        // The running module still serves, and the registers are as they were.
        std::string error;
        auto pos = PosConnection::Open(port, error);
        ASSERT_TRUE(pos) << error;
        const auto reply = pos->Transact("SM?QD", "LOCK", kWaitMs);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->text.rfind("SM!QD00", 0), 0u) << reply->text;
        EXPECT_EQ(running.Stop(), 0);
        const std::string after = test::ReadFile(dir.File("ZUB6.INI"));
        EXPECT_TRUE(after == registers) << "ZUB6.INI changed; it begins: " << after.substr(0, 40);
    }
}

// Started with standard output and error closed (zub6 ... >&- 2>&-), and standard input too, the module
// has them on /dev/null and prints into nothing: before, the first file it opened (the lock file) took
// descriptor 1 and collected its output.
TEST(OneOwnerPerDirectory, OutputWithTheStandardStreamsClosedLandsInNoFileOfTheFolder) {
    const struct {
        const char* name;
        bool input;
    } cases[] = {{"output and error closed", false}, {"input, output and error closed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::uint16_t port = e2e::FreeTcpPort();
        e2e::Launch launch;
        const bool input = c.input;
        const std::function<void()> closeStreams = [input] {
            if (input) ::close(STDIN_FILENO);
            ::close(STDOUT_FILENO);
            ::close(STDERR_FILENO);
        };
        launch.inChild = closeStreams;
        launch.waitForLink = false;
        {
            e2e::ModuleProcess module(dir.path().string(), TcpArgs(port), launch);
            std::unique_ptr<PosConnection> pos;
            std::string error;
            for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                 !pos && std::chrono::steady_clock::now() < until;) {
                pos = PosConnection::Open(port, error);
                if (!pos) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_TRUE(pos) << error;
            for (const char* command : {"GL?RS", "SM?QD", "SM?ZZ"})
                EXPECT_TRUE(pos->Transact(command, "OUT1", kWaitMs));
            // Each closed stream is /dev/null now, not a file the module opened.
            const fs::path descriptors = "/proc/" + std::to_string(module.Pid()) + "/fd";
            for (int fd = c.input ? STDIN_FILENO : STDOUT_FILENO; fd <= STDERR_FILENO; ++fd) {
                EXPECT_EQ(fs::read_symlink(descriptors / std::to_string(fd)), "/dev/null") << "descriptor " << fd;
            }
            EXPECT_EQ(module.Stop(), 0);
        }
        EXPECT_EQ(RunOneShot(dir.path(), {"sanitise"}, closeStreams).code, 0);  // prints "Registers erased..."
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (!entry.is_regular_file()) continue;
            const std::string text = test::ReadFile(entry.path().string());
            for (const char* printed : {"zub6:", "Link:", "Command:", "Response:", "Registers erased"}) {
                EXPECT_EQ(text.find(printed), std::string::npos) << entry.path() << " holds " << printed;
            }
        }
    }
}

}  // namespace
}  // namespace zub6::hardening
