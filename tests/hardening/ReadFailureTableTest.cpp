// Every command of the real zub6 that reads a settings file, run while that file cannot be read, then
// again once it can. Unreadable means a folder in the file's place (it opens, and reading it fails, which
// stops root too) or no descriptor left in the module (its file limit lowered to its lowest free
// descriptor, so every file it opens fails with EMFILE while its sockets stay open). Unreadable, the
// command answers its failure reply, never a value it did not read; the event log view (the module's
// "Log:" lines) says why; the settings files are byte for byte as before; the module goes on serving.
// Readable again, the same command succeeds. Start-up and the one-shot subcommands stop on a file they
// cannot read.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <set>

#include "SettingsBench.h"

namespace zub6::hardening {
namespace {

enum class Unreadable { Folder, NoDescriptor };

// The module's file limit lowered to its lowest free descriptor for as long as this lives: every file it
// opens fails with EMFILE, the connections it has stay open.
class NoDescriptorLeftIn {
public:
    explicit NoDescriptorLeftIn(pid_t pid) : pid_(pid) {
        if (::prlimit(pid_, RLIMIT_NOFILE, nullptr, &before_) != 0) return;
        std::set<rlim_t> open;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd"))
            open.insert(std::stoul(entry.path().filename().string()));
        rlim_t lowestFree = 0;
        while (open.count(lowestFree) != 0) ++lowestFree;
        const rlimit none{lowestFree, before_.rlim_max};
        lowered_ = ::prlimit(pid_, RLIMIT_NOFILE, &none, nullptr) == 0;
    }
    ~NoDescriptorLeftIn() { Restore(); }
    NoDescriptorLeftIn(const NoDescriptorLeftIn&) = delete;
    NoDescriptorLeftIn& operator=(const NoDescriptorLeftIn&) = delete;
    bool Lowered() const { return lowered_; }
    void Restore() {
        if (lowered_) ::prlimit(pid_, RLIMIT_NOFILE, &before_, nullptr);
        lowered_ = false;
    }

private:
    pid_t pid_;
    rlimit before_{};
    bool lowered_ = false;
};

struct ReadCase {
    const char* name;
    Unreadable how;
    const char* file;                // made unreadable (a folder), or the first one the command reads (no descriptor)
    std::vector<std::string> flags;  // besides the link and the conditions
    std::function<void(Bench&)> before;  // brings the module to where the command reads
    std::function<std::string(Bench&)> command;
    const char* reply;  // while the file cannot be read
    const char* event;  // the event log entry; nullptr: "Command SM?XX failed: <file>: <why>"
    const char* done;   // how the reply begins once it can
};

std::function<std::string(Bench&)> Text(std::string text) {
    return [text](Bench&) { return text; };
}

constexpr char kMeter[] = "600727000000000009";

const std::vector<ReadCase>& ReadCases() {
    const auto nothing = [](Bench&) {};
    const auto requested = [](Bench& b) { b.Agree(kmcsim::Stage::Request); };
    const auto responded = [](Bench& b) { b.Agree(kmcsim::Stage::Response); };
    const auto loading = [](Bench& b) {  // one key loaded: the slot is LOADING
        b.Agree(kmcsim::Stage::Response);
        ASSERT_EQ(b.Send(b.KeyCommand(kFirstKey)).rfind("SM!KL00N01~", 0), 0u);
    };
    const auto noLogFile = [](Bench& b) { fs::remove(b.place.File("ZUB6LOG.INI")); };
    const auto request = [](Bench& b) { return b.KmcRecordCommand(); };
    const auto response = [](Bench& b) { return b.ResponseCommand(); };
    const auto key = [](Bench& b) { return b.KeyCommand(kFirstKey); };
    const auto finish = [](Bench& b) { return "SM?KFP" + b.load.slotId + "~"; };
    const std::vector<std::string> manufacturing = {"--module-type", "manufacturing"};
    const std::string m = kMeter;
    constexpr auto folder = Unreadable::Folder;
    constexpr auto noDescriptor = Unreadable::NoDescriptor;
    constexpr const char* refused = "GL!ER21";
    static const std::vector<ReadCase> cases = {
        // status
        {"counter query", folder, "ZUB6CONF.INI", {}, nothing, Text("SM?CQ"), refused, nullptr, "SM!CQ00N1999999999~"},
        {"date query", folder, "ZUB6CONF.INI", {}, nothing, Text("SM?QD"), refused, nullptr, "SM!QD00D"},
        {"information query", folder, "ZUB6DET.INI", {}, nothing, Text("SM?QI"), refused, nullptr, "SM!QI00PSMID"},
        {"log record", folder, "ZUB6LOG.INI", {}, nothing, Text("SM?QLN0~"), refused, nullptr, "SM!QL00D"},
        // registers and key management
        {"register attributes", folder, "ZUB6.INI", {}, nothing, Text("SM?GAN01~"), refused, nullptr, "SM!GA00P"},
        {"KEK slot list", folder, "ZUB6CONF.INI", {}, nothing, Text("SM?GL"), refused, nullptr, "SM!GL00P"},
        {"delete key", folder, "ZUB6.INI", {}, nothing, Text("SM?KDN05~"), "SM!KD99", "Delete Key:SM!KD99", "SM!KD00"},
        {"key load request: identity", folder, "ZUB6DET.INI", {}, nothing, request, refused, nullptr, "SM!KC00P"},
        {"key load request: slot", folder, "ZUB6CONF.INI", {}, nothing, request, refused, nullptr, "SM!KC00P"},
        {"key load response", folder, "ZUB6DET.INI", {}, requested, response, refused, nullptr, "SM!KR00P"},
        {"load key: slot", folder, "ZUB6CONF.INI", {}, responded, key, refused, nullptr, "SM!KL00N01~"},
        {"load key: registers", folder, "ZUB6.INI", {}, responded, key, refused, nullptr, "SM!KL00N01~"},
        {"load key: KEK", folder, "ZUB6DET.INI", {}, responded, key, refused, nullptr, "SM!KL00N01~"},
        {"finish key load", folder, "ZUB6CONF.INI", {}, loading, finish, refused, nullptr, "SM!KF00"},
        {"delete KEK slot",
         folder,
         "ZUB6CONF.INI",
         {},
         nothing,
         Text("SM?KXPMORV-TEST-KMC~"),
         refused,
         nullptr,
         "SM!KX00"},
        {"KEK slot query: slot",
         folder,
         "ZUB6CONF.INI",
         {},
         nothing,
         Text("SM?KQPMORV-TEST-KMC~"),
         refused,
         nullptr,
         "SM!KQ00P"},
        {"KEK slot query: session",
         folder,
         "ZUB6DET.INI",
         {},
         nothing,
         Text("SM?KQPMORV-TEST-KMC~"),
         refused,
         nullptr,
         "SM!KQ00P"},
        // tokens
        {"credit token: register", folder, "ZUB6.INI", {}, nothing, Text(kCredit), refused, nullptr, "SM!VC00P"},
        {"credit token: counter", folder, "ZUB6CONF.INI", {}, nothing, Text(kCredit), refused, nullptr, "SM!VC00P"},
        {"management token",
         folder,
         "ZUB6.INI",
         {},
         nothing,
         Text("SM?VMN01~N" + m + "~N01~N07~N01~N00~N0100~N000001~"),
         refused,
         nullptr,
         "SM!VM00P"},
        {"key change tokens",
         folder,
         "ZUB6.INI",
         {},
         nothing,
         Text("SM?VKN1~N2~N" + m + "~N01~N07~N01~N02~N3~"),
         refused,
         nullptr,
         "SM!VK00N"},
        {"token verification",
         folder,
         "ZUB6.INI",
         {},
         nothing,
         Text("SM?VTN01~N" + m + "~N01~N07~N71641232036745869810~"),
         refused,
         nullptr,
         "SM!VT"},
        {"ROM key slot query", folder, "ZUB6CONF.INI", {}, nothing, Text("SM?MQN7~"), refused, nullptr, "SM!MQ00H"},
        {"ROM credit token", folder, "ZUB6CONF.INI", manufacturing, nothing, Text("SM?MCN07~N00~N0100~N000001~"),
         refused, nullptr, "SM!MC00P"},
        {"ROM management token", folder, "ZUB6CONF.INI", manufacturing, nothing, Text("SM?MMN07~N00~N0100~N000001~"),
         refused, nullptr, "SM!MM00P"},
        {"ROM key change tokens", folder, "ZUB6.INI", manufacturing, nothing, Text("SM?MKN1~N" + m + "~N01~N07~N2~"),
         refused, nullptr, "SM!MK00N"},
        // no descriptor left: every file at once
        {"counter query",
         noDescriptor,
         "ZUB6CONF.INI",
         {},
         nothing,
         Text("SM?CQ"),
         refused,
         nullptr,
         "SM!CQ00N1999999999~"},
        {"information query",
         noDescriptor,
         "ZUB6DET.INI",
         {},
         nothing,
         Text("SM?QI"),
         refused,
         nullptr,
         "SM!QI00PSMID"},
        {"credit token", noDescriptor, "ZUB6.INI", {}, nothing, Text(kCredit), refused, nullptr, "SM!VC00P"},
        {"delete key, no log file",
         noDescriptor,
         "ZUB6.INI",
         {},
         noLogFile,
         Text("SM?KDN05~"),
         "SM!KD99",
         "Delete Key:SM!KD99",
         "SM!KD00"},
    };
    return cases;
}

std::string Why(Unreadable how) {
    return how == Unreadable::Folder ? "cannot read it: Is a directory" : "cannot open it to read: Too many open files";
}

TEST(ReadFailureTable, CommandsOverTcp) {
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(std::string(c.name) + (c.how == Unreadable::Folder ? " (a folder in place)" : " (no descriptor)"));
        Bench b;
        b.Start(c.flags);
        if (::testing::Test::HasFatalFailure()) return;
        c.before(b);
        if (::testing::Test::HasFatalFailure()) return;
        const std::string text = c.command(b);
        const std::string event =
            c.event ? c.event : "Command " + text.substr(0, 5) + " failed: " + b.place.File(c.file) + ": " + Why(c.how);

        const auto before = b.place.Snapshot(false);
        {
            std::unique_ptr<NoDescriptorLeftIn> noDescriptor;
            if (c.how == Unreadable::Folder) {
                b.place.MakeUnreadable(c.file);
            } else {
                // Answered: the module holds the POS connection's descriptor before its limit is lowered.
                ASSERT_EQ(b.Send("GL?RS"), "GL!RS00");
                noDescriptor = std::make_unique<NoDescriptorLeftIn>(static_cast<pid_t>(b.module->Pid()));
                ASSERT_TRUE(noDescriptor->Lowered());
            }
            EXPECT_EQ(b.Send(text), c.reply);
            EXPECT_TRUE(b.module->WaitForOutput(" 51 " + event)) << b.module->Output();
            EXPECT_EQ(b.Send("GL?RS"), "GL!RS00") << "the module stopped serving";
            if (c.how == Unreadable::Folder) b.place.MakeReadable(c.file);
        }
        EXPECT_EQ(b.place.Snapshot(false), before) << "a settings file changed";

        EXPECT_EQ(b.Send(text).rfind(c.done, 0), 0u) << "not done once the file can be read";
        // An event that could not be written is in the log with the next one.
        if (c.event) {
            EXPECT_EQ(b.place.Value("ZUB6LOG.INI", "LOG1", "MESSAGE"), c.event);
        }
        EXPECT_EQ(b.module->Stop(), 0);
    }
}

// Start-up does not serve from settings it cannot read, and a one-shot action prints nothing as done: each
// stops with exit code 1, naming the file, and changes no file; readable again, the same run succeeds.
TEST(ReadFailureTable, StartUpAndOneShotsStop) {
    const struct {
        const char* name;
        const char* file;
        std::vector<std::string> oneShot;  // empty: the module started to serve
    } cases[] = {
        {"start-up: configuration", "ZUB6CONF.INI", {}},
        {"start-up: registers", "ZUB6.INI", {}},
        {"start-up: identity", "ZUB6DET.INI", {}},
        {"start-up: event log", "ZUB6LOG.INI", {}},
        {"generate", "ZUB6DET.INI", {"generate", "ecdsa"}},
        {"export", "ZUB6DET.INI", {"export", "ecdh", "exported.txt"}},
        {"sanitise", "ZUB6.INI", {"sanitise"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workplace place({{"SETUP", "SMTYPE", "TSM500"}, {"SETUP", "TCPPORT", "0"}});
        const auto before = place.Snapshot();
        place.MakeUnreadable(c.file);
        if (c.oneShot.empty()) {
            e2e::ModuleProcess module(place.Path(), {"--listen-address", "127.0.0.1"});
            EXPECT_FALSE(module.Ready()) << "served from settings it could not read";
            EXPECT_EQ(module.WaitForExit(), 1);
            EXPECT_NE(
                module.Errors().find("Could not read " + place.File(c.file) + " (cannot read it: Is a directory)"),
                std::string::npos)
                << module.Errors();
        } else {
            const ProcessRun run = RunZub6(place.Path(), c.oneShot);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find("Could not read " + place.File(c.file)), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(place.File("exported.txt")));
        }
        place.MakeReadable(c.file);
        EXPECT_EQ(place.Snapshot(), before) << "a settings file changed";

        if (c.oneShot.empty()) {
            e2e::ModuleProcess module(place.Path(), {"--listen-address", "127.0.0.1"});
            EXPECT_TRUE(module.Ready()) << module.Errors();
            EXPECT_EQ(module.Stop(), 0);
        } else {
            const ProcessRun run = RunZub6(place.Path(), c.oneShot);
            EXPECT_EQ(run.exitCode, 0) << run.err;
        }
    }
}

}  // namespace
}  // namespace zub6::hardening
