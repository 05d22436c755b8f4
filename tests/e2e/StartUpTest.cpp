// Starting and stopping the real zub6: the files of a first start, a file or --dir folder that cannot be
// created, the stored flags at the next start, and a clean stop on SIGTERM.
#include <gtest/gtest.h>

#include <filesystem>

#include "pos/PosClient.h"
#include "store/IniFile.h"
#include "support/ModuleProcess.h"
#include "support/TestModule.h"

namespace zub6::e2e {
namespace {

TEST(ModuleStartUp, FirstStartCreatesTheFilesAndTheStoredFlagsHoldAtTheNextStart) {
    test::TempDir dir;
    const std::uint16_t port = FreeTcpPort();
    {
        ModuleProcess first(dir.path().string(), {"--accept-conditions", "--protocol", "tcp", "--tcp-port",
                                                  std::to_string(port), "--listen-address", "127.0.0.1"});
        ASSERT_TRUE(first.Ready()) << first.Errors();
        for (const char* name : {"ZUB6.INI", "ZUB6CONF.INI", "ZUB6EPH.INI", "ZUB6DET.INI"}) {
            EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / name)) << name;
        }
        // The factory settings choose the serial line on port 100, which this machine does not have.
        EXPECT_NE(first.Errors().find("Invalid comport selection. Please use setup to change comport."),
                  std::string::npos);
        EXPECT_EQ(first.Stop(), 0);
        EXPECT_NE(first.Output().find("zub6: stopped"), std::string::npos);
    }
    const std::string config = dir.File("ZUB6CONF.INI");
    EXPECT_EQ(ReadIniValue(config, "CONDITIONS", "ACCEPTED"), "YES");
    EXPECT_EQ(ReadIniValue(config, "SETUP", "SMTYPE"), "TSM500");
    EXPECT_EQ(ReadIniValue(config, "SETUP", "TCPPORT"), std::to_string(port));

    // No flags now: the stored choices alone bring the module up on TCP with the conditions accepted.
    ModuleProcess second(dir.path().string(), {"--listen-address", "127.0.0.1"});
    ASSERT_TRUE(second.Ready()) << second.Errors();
    EXPECT_EQ(second.Errors(), "");
    std::string error;
    auto client = pos::PosClient::ConnectTcp("127.0.0.1", port, 10000, error);
    ASSERT_TRUE(client) << error;
    const auto outcome = client->Transact("GL?RS", 10000);
    EXPECT_EQ(outcome.status, pos::Status::Ok) << outcome.error;
    EXPECT_EQ(outcome.reply.text, "GL!RS00");
    EXPECT_EQ(second.Stop(), 0);
}

TEST(ModuleStartUp, ASettingsFileThatCannotBeCreatedEndsTheProcessWithCode1) {
    // Nobody, root included, can create files in /proc.
    ModuleProcess module("/", {"--dir", "/proc"});
    EXPECT_EQ(module.WaitForExit(), 1);
    EXPECT_NE(module.Errors().find("Could Not Create ZUB6 INI File - Call Your Administrator!"), std::string::npos)
        << module.Errors();
}

TEST(ModuleStartUp, ADirectoryThatCannotBeCreatedOrEnteredEndsTheProcessWithCode1AndTheReason) {
    test::TempDir dir;
    test::WriteFile(dir.File("plain"), "not a folder\n");
    const struct {
        std::filesystem::path path;
        const char* reason;
    } cases[] = {
        {dir.path() / "missing" / "module", "zub6: cannot create "},  // only the last component is created
        {dir.path() / "plain", "zub6: cannot run in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        ModuleProcess module(dir.path().string(), {"--dir", c.path.string()});
        EXPECT_EQ(module.WaitForExit(), 1);
        EXPECT_NE(module.Errors().find(std::string(c.reason) + c.path.string() + ": "), std::string::npos)
            << module.Errors();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
    EXPECT_EQ(test::ReadFile(dir.File("plain")), "not a folder\n");
}

TEST(ModuleStartUp, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
    test::TempDir dir;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--tcp-port", "70000"},
                                                                                      {"--protocol", "udp"},
                                                                                      {"--no-such-flag"},
                                                                                      {"--mode"},
                                                                                      {"--control-token", "s3cret"}}) {
        ModuleProcess module(dir.path().string(), args);
        EXPECT_EQ(module.WaitForExit(), 2) << args[0];
        EXPECT_NE(module.Errors().find(args[0]), std::string::npos) << module.Errors();
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace zub6::e2e
