// The start a test fixture makes: a fresh directory that does not exist yet and port 0 for both the POS
// link and the control plane; the fixture learns the ports from the module's own lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "pos/PosClient.h"
#include "store/IniFile.h"
#include "support/HttpClient.h"
#include "support/ModuleProcess.h"
#include "support/TestModule.h"

namespace zub6::control::test {
namespace {

using zub6::e2e::ModuleProcess;

// The number after the last ':' or "port " on the line of standard output that starts with prefix.
std::optional<std::uint16_t> PortOnLine(const std::string& output, const std::string& prefix,
                                        const std::string& before) {
    const std::size_t line = output.find('\n' + prefix);
    if (line == std::string::npos) return std::nullopt;
    const std::size_t end = output.find('\n', line + 1);
    const std::string text = output.substr(line + 1, end - line - 1);
    const std::size_t at = text.rfind(before);
    if (at == std::string::npos) return std::nullopt;
    const int port = std::stoi(text.substr(at + before.size()));
    if (port <= 0 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

TEST(FixtureStart, AMissingDirectoryAndPortZeroGiveAServingModuleOnThePortsItPrints) {
    zub6::test::TempDir parent;
    const std::filesystem::path dir = parent.path() / "module";
    const std::vector<std::string> args = {
        "--dir", dir.string(),       "--accept-conditions", "--protocol",     "tcp", "--tcp-port",
        "0",     "--listen-address", "127.0.0.1",           "--control-port", "0"};
    for (int start = 1; start <= 2; ++start) {  // the second start: the folder is there, port 0 is stored
        SCOPED_TRACE(start);
        ModuleProcess module(parent.path().string(), args);
        ASSERT_TRUE(module.Ready()) << module.Output() << module.Errors();
        struct stat made {};
        ASSERT_EQ(::stat(dir.c_str(), &made), 0);
        EXPECT_TRUE(S_ISDIR(made.st_mode));
        EXPECT_EQ(made.st_mode & 0777U, 0700U);
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / "ZUB6CONF.INI"));
        EXPECT_EQ(ReadIniValue((dir / "ZUB6CONF.INI").string(), "SETUP", "TCPPORT"), "0");

        const std::string output = module.Output();
        const auto linkPort = PortOnLine(output, "Link: ", "port ");
        const auto controlPort = PortOnLine(output, "Control: ", ":");
        ASSERT_TRUE(linkPort && controlPort) << output;
        EXPECT_NE(*linkPort, *controlPort);

        std::string error;
        auto pos = pos::PosClient::ConnectTcp("127.0.0.1", *linkPort, 10000, error);
        ASSERT_TRUE(pos) << error;
        const auto outcome = pos->Transact("GL?RS", 10000);
        EXPECT_EQ(outcome.status, pos::Status::Ok) << outcome.error;
        EXPECT_EQ(outcome.reply.text, "GL!RS00");

        HttpClient http(*controlPort);
        const auto health = http.Get("/health");
        ASSERT_EQ(health.status, 200) << health.body.toStdString();
        EXPECT_TRUE(health.json.value("ready").toBool());
        EXPECT_EQ(health.json.value("link").toObject().value("port").toInt(), *linkPort);
        EXPECT_EQ(module.Stop(), 0);
    }
}

}  // namespace
}  // namespace zub6::control::test
