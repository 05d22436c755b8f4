// Every writing action of the real zub6, run against the file it writes while that file's rewrite is
// blocked (a folder at its temporary name ".NAME.tmp", which stops root too), then again once the block is
// gone: POS commands over TCP, one-shot subcommands and start-up flags. Blocked, the failure is signalled
// (the command's failure reply and event log entry, or an exit code and the file's problem on standard
// error) and the settings files are byte for byte as before (a command's event log entry aside);
// unblocked, the same action succeeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "SettingsBench.h"

namespace zub6::hardening {
namespace {

namespace fs = std::filesystem;

constexpr char kCreditOnRegister3[] = "SM?VCN03~N600727000000000009~N01~N07~N01~N00~H0100~H000001~";
constexpr char kSecondKey[] = "FFEEDDCCBBAA99887766554433221100FEDCBA98,SGC=0000201458,KRN=6";

// ---- POS commands over TCP ----

struct CommandCase {
    const char* name;
    const char* blocked;
    std::vector<std::string> flags;      // besides the link and the conditions
    std::function<void(Bench&)> before;  // brings the module to where the command writes
    std::function<std::string(Bench&)> command;
    const char* refusal;  // the reply while the file is blocked
    const char* event;    // the event log entry it leaves ("": none)
    const char* done;     // how the reply begins once the block is gone
};

std::function<std::string(Bench&)> Text(std::string text) {
    return [text](Bench&) { return text; };
}

const std::vector<CommandCase>& CommandCases() {
    const auto nothing = [](Bench&) {};
    const auto expiredRegister3 = [](Bench& b) {
        ASSERT_TRUE(WriteIniValue(b.place.File("ZUB6.INI"), "VKREG03", "IUT", "20200101T000000Z"));
    };
    const auto requested = [](Bench& b) { b.Agree(kmcsim::Stage::Request); };
    const auto responded = [](Bench& b) { b.Agree(kmcsim::Stage::Response); };
    const auto loading = [](Bench& b) {  // one key loaded: the slot is LOADING already
        b.Agree(kmcsim::Stage::Response);
        ASSERT_EQ(b.Send(b.KeyCommand(kFirstKey)).rfind("SM!KL00N01~", 0), 0u);
    };
    const auto request = [](Bench& b) { return b.KmcRecordCommand(); };
    const auto response = [](Bench& b) { return b.ResponseCommand(); };
    const auto secondKey = [](Bench& b) { return b.KeyCommand(kSecondKey); };
    const auto finish = [](Bench& b) { return "SM?KFP" + b.load.slotId + "~"; };
    static const std::vector<CommandCase> cases = {
        {"credit token: counter",
         "ZUB6CONF.INI",
         {},
         nothing,
         Text(kCredit),
         "GL!ER21",
         "Credit token refused - counter not stored",
         "SM!VC00P"},
        {"credit token on an expired key: its state",
         "ZUB6.INI",
         {},
         expiredRegister3,
         Text(kCreditOnRegister3),
         "SM!VC41",
         "Register VKREG03 state not stored",
         "SM!VC41"},
        {"delete key", "ZUB6.INI", {}, nothing, Text("SM?KDN5~"), "SM!KD99", "Delete Key:SM!KD99", "SM!KD00"},
        {"key load request: its values",
         "ZUB6DET.INI",
         {},
         nothing,
         request,
         "GL!ER21",
         "Key load request failed - key load values not stored",
         "SM!KC00P"},
        {"key load request: the slot",
         "ZUB6CONF.INI",
         {},
         nothing,
         request,
         "GL!ER21",
         "Key load request failed - key load values not stored",
         "SM!KC00P"},
        {"key load request: the speed-limit time",
         "ZUB6CONF.INI",
         {"--enforce-speed-limit", "on"},
         nothing,
         request,
         "GL!ER21",
         "Key load request failed - request time not stored",
         "SM!KC00P"},
        {"key load response: the erasure",
         "ZUB6.INI",
         {},
         requested,
         response,
         "GL!ER21",
         "Key load response failed - registers not erased",
         "SM!KR00P"},
        {"key load response: the slot",
         "ZUB6CONF.INI",
         {},
         requested,
         response,
         "GL!ER21",
         "Key load response failed - slot state not stored",
         "SM!KR00P"},
        {"load key: the key",
         "ZUB6.INI",
         {},
         loading,
         secondKey,
         "GL!ER21",
         "Load key failed - key not stored",
         "SM!KL00N02~"},
        {"load key: the slot",
         "ZUB6CONF.INI",
         {},
         responded,
         secondKey,
         "GL!ER21",
         "Load key failed - slot state not stored",
         "SM!KL00N01~"},
        {"finish key load",
         "ZUB6CONF.INI",
         {},
         loading,
         finish,
         "GL!ER21",
         "Finish key load failed - slot state not stored",
         "SM!KF00"},
        {"delete KEK slot: the registers",
         "ZUB6.INI",
         {},
         nothing,
         Text("SM?KXPMORV-TEST-KMC~"),
         "GL!ER21",
         "Delete KEK slot failed - registers not erased",
         "SM!KX00"},
        {"delete KEK slot: the slot",
         "ZUB6CONF.INI",
         {},
         nothing,
         Text("SM?KXPMORV-TEST-KMC~"),
         "GL!ER21",
         "Delete KEK slot failed - slot not stored",
         "SM!KX00"},
    };
    return cases;
}

TEST(WriteFailureTable, CommandsOverTcp) {
    for (const CommandCase& c : CommandCases()) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.Start(c.flags);
        if (::testing::Test::HasFatalFailure()) return;
        c.before(b);
        if (::testing::Test::HasFatalFailure()) return;
        const std::string command = c.command(b);

        const auto before = b.place.Snapshot(false);
        b.place.Block(c.blocked);
        EXPECT_EQ(b.Send(command), c.refusal);
        EXPECT_EQ(b.place.Value("ZUB6LOG.INI", "LOG0", "MESSAGE"), c.event);
        EXPECT_EQ(b.place.Snapshot(false), before) << "a settings file changed";
        b.place.Unblock(c.blocked);

        EXPECT_EQ(b.Send(command).rfind(c.done, 0), 0u) << "not done once the block is gone";
        EXPECT_EQ(b.module->Stop(), 0);
    }
}

// The event log is no command's purpose: a command whose entry cannot be written still answers, and the
// operator reads on standard error that the log was not written.
TEST(WriteFailureTable, EventLogThatCannotBeWrittenIsReported) {
    Workplace place;
    const std::uint16_t port = e2e::FreeTcpPort();
    e2e::ModuleProcess module(place.Path(), {"--accept-conditions", "--protocol", "tcp", "--tcp-port",
                                             std::to_string(port), "--listen-address", "127.0.0.1"});
    ASSERT_TRUE(module.Ready()) << module.Errors();
    std::string error;
    auto pos = pos::PosClient::ConnectTcp("127.0.0.1", port, kWaitMs, error);
    ASSERT_TRUE(pos) << error;
    const std::string log = test::ReadFile(place.File("ZUB6LOG.INI"));
    place.Block("ZUB6LOG.INI");
    EXPECT_EQ(pos->Transact("SM?KDN99~", kWaitMs).reply.text, "SM!KD22");
    EXPECT_EQ(test::ReadFile(place.File("ZUB6LOG.INI")), log);
    EXPECT_NE(module.Errors().find("The event log could not be written: " + place.File("ZUB6LOG.INI")),
              std::string::npos)
        << module.Errors();
    place.Unblock("ZUB6LOG.INI");
    EXPECT_EQ(pos->Transact("SM?KDN99~", kWaitMs).reply.text, "SM!KD22");
    EXPECT_EQ(place.Value("ZUB6LOG.INI", "LOG0", "MESSAGE"), "Delete Key:SM!KD22");
}

// ---- one-shot subcommands and start-up flags ----

struct ShotCase {
    const char* name;
    const char* blocked;
    std::vector<IniEntry> config;      // the working directory's configuration beforehand
    std::vector<std::string> prepare;  // a run of zub6 beforehand (empty: none)
    std::vector<std::string> args;
    const char* saved;                             // a file the action saves or exports (nullptr: none)
    std::function<bool(const Workplace&)> stored;  // true once the action's values are in the files
};

TEST(WriteFailureTable, OneShotSubcommands) {
    const auto ephemeral = std::vector<IniEntry>{{"KAS", "MODE", "Ephemeral"}};
    const auto registersGone = [](const Workplace& p) { return p.Value("ZUB6.INI", "VKREG01", "VK") == "NULL"; };
    const auto slotEmptied = [](const Workplace& p) {
        return p.Value("ZUB6CONF.INI", "KEKSLOT", "KEKSLOTSTATE") == "NONE";
    };
    const auto newManufacturerRecord = [](const char* file) {
        // Deterministic regeneration gives the factory key a record with the stored expiry.
        return [file](const Workplace& p) {
            return p.Value(file, "HSM_ECDSA", "HSM_ECDSA_PUBKEY_MAN").find("|20990115T140000Z|") != std::string::npos;
        };
    };
    const auto ephemeralModuleKey = [](const Workplace& p) {
        return p.Value("ZUB6EPH.INI", "HSM_ECDH", "HSM_ECDH_Q").size() == 194;
    };
    const auto exported = [](const Workplace& p) {
        return p.Value("ZUB6DET.INI", "HSM_ECDH", "HSM_ECDH_PUBKEY").rfind("PK.ECDH.1|", 0) == 0;
    };
    const auto modeStored = [](const Workplace& p) { return p.Value("ZUB6CONF.INI", "KAS", "MODE") == "Ephemeral"; };
    // The ephemeral module pair is signed with a manufacturer key, which a fresh ephemeral file lacks.
    const std::vector<std::string> manufacturerFirst = {"generate", "ecdsa"};
    const std::vector<ShotCase> cases = {
        {"sanitise: the registers", "ZUB6.INI", {}, {}, {"sanitise"}, nullptr, registersGone},
        {"sanitise: the slot", "ZUB6CONF.INI", {}, {}, {"sanitise"}, nullptr, slotEmptied},
        {"generate ecdsa", "ZUB6DET.INI", {}, {}, {"generate", "ecdsa"}, nullptr, newManufacturerRecord("ZUB6DET.INI")},
        {"generate ecdsa, ephemeral",
         "ZUB6EPH.INI",
         ephemeral,
         {},
         {"generate", "ecdsa"},
         nullptr,
         [](const Workplace& p) { return p.Value("ZUB6EPH.INI", "HSM_ECDSA", "HSM_ECDSA_Q").size() == 194; }},
        {"generate ecdh --save",
         "ZUB6DET.INI",
         {},
         {},
         {"generate", "ecdh", "--save", "module.txt"},
         "module.txt",
         exported},
        {"generate ecdh, ephemeral",
         "ZUB6EPH.INI",
         ephemeral,
         manufacturerFirst,
         {"generate", "ecdh"},
         nullptr,
         ephemeralModuleKey},
        {"generate with --mode: the mode",
         "ZUB6CONF.INI",
         {},
         {},
         {"generate", "ecdsa", "--mode", "ephemeral"},
         nullptr,
         modeStored},
        {"export ecdh", "ZUB6DET.INI", {}, {}, {"export", "ecdh", "exported.txt"}, "exported.txt", exported},
    };
    for (const ShotCase& c : cases) {
        SCOPED_TRACE(c.name);
        Workplace place(c.config);
        if (!c.prepare.empty()) {
            ASSERT_EQ(RunZub6(place.Path(), c.prepare).exitCode, 0);
        }
        const auto before = place.Snapshot();
        place.Block(c.blocked);
        const ProcessRun blocked = RunZub6(place.Path(), c.args);
        EXPECT_NE(blocked.exitCode, 0);
        EXPECT_NE(blocked.err.find("Could not write " + place.File(c.blocked)), std::string::npos) << blocked.err;
        EXPECT_EQ(place.Snapshot(), before) << "a settings file changed";
        if (c.saved) {
            EXPECT_FALSE(fs::exists(place.File(c.saved))) << "saved although not stored";
        }
        EXPECT_FALSE(c.stored(place));
        place.Unblock(c.blocked);

        const ProcessRun done = RunZub6(place.Path(), c.args);
        EXPECT_EQ(done.exitCode, 0) << done.err;
        EXPECT_TRUE(c.stored(place));
        if (c.saved) {
            EXPECT_TRUE(fs::exists(place.File(c.saved)));
        }
    }
}

TEST(WriteFailureTable, StartUpFlags) {
    // Ready to serve on a port the system chooses; the flags of each row change the rest.
    const std::vector<IniEntry> base = {{"SETUP", "SMTYPE", "TSM500"}, {"SETUP", "TCPPORT", "0"}};
    const std::string port = std::to_string(e2e::FreeTcpPort());
    const struct {
        const char* flag;
        std::vector<std::string> args;
        std::vector<IniEntry> config;  // besides the base
        const char* section;
        const char* key;
        std::string stored;
    } cases[] = {
        {"--accept-conditions", {"--accept-conditions"}, {}, "CONDITIONS", "ACCEPTED", "YES"},
        {"--withdraw-conditions",
         {"--withdraw-conditions"},
         {{"CONDITIONS", "ACCEPTED", "YES"}},
         "CONDITIONS",
         "ACCEPTED",
         "NO"},
        {"--mode", {"--mode", "ephemeral"}, {}, "KAS", "MODE", "Ephemeral"},
        {"--enforce-speed-limit", {"--enforce-speed-limit", "on"}, {}, "SPEEDLIMIT", "ENFORCESPEEDLIMIT", "ON"},
        {"--tcp-port", {"--tcp-port", port, "--listen-address", "127.0.0.1"}, {}, "SETUP", "TCPPORT", port},
        {"--serial-port", {"--serial-port", "7"}, {}, "COMPORT", "COMPORT", "7"},
        {"--protocol", {"--protocol", "tcp"}, {{"SETUP", "SMTYPE", "TSM250"}}, "SETUP", "SMTYPE", "TSM500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        std::vector<IniEntry> config = base;
        config.insert(config.end(), c.config.begin(), c.config.end());
        Workplace place(config);
        const auto before = place.Snapshot();
        place.Block("ZUB6CONF.INI");
        {
            e2e::ModuleProcess blocked(place.Path(), c.args);
            EXPECT_FALSE(blocked.Ready()) << "served although its setting was not stored";
            EXPECT_EQ(blocked.WaitForExit(), 1);
            EXPECT_NE(blocked.Errors().find("Could not write " + place.File("ZUB6CONF.INI")), std::string::npos)
                << blocked.Errors();
        }
        EXPECT_EQ(place.Snapshot(), before) << "a settings file changed";
        place.Unblock("ZUB6CONF.INI");

        e2e::ModuleProcess module(place.Path(), c.args);
        EXPECT_TRUE(module.Ready()) << module.Errors();
        EXPECT_EQ(module.Stop(), 0);
        EXPECT_EQ(place.Value("ZUB6CONF.INI", c.section, c.key), c.stored);
    }
}

}  // namespace
}  // namespace zub6::hardening
