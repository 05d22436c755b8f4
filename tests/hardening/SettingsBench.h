// What the failure tables share: a working directory of settings files whose files can be blocked or
// made unreadable, the real zub6 serving a POS in it, and zub6 run once there.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KeyLoadRun.h"
#include "pos/PosClient.h"
#include "store/FactoryDefaults.h"
#include "store/IniFile.h"
#include "support/ModuleProcess.h"
#include "support/TestModule.h"

namespace zub6::hardening {

namespace fs = std::filesystem;

inline constexpr int kWaitMs = 20000;
inline constexpr const char* kSettingsFiles[] = {"ZUB6.INI", "ZUB6CONF.INI", "ZUB6EPH.INI", "ZUB6DET.INI",
                                                 "ZUB6LOG.INI"};
inline constexpr char kKmcScalar[] =
    "5A0B3E4C1D2F60718293A4B5C6D7E8F90112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEF";
inline constexpr char kCredit[] = "SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~";
inline constexpr char kFirstKey[] = "00112233445566778899AABBCCDDEEFF01234567,SGC=0000201457,KRN=5";

// A working directory with all five files at their factory contents, then the given values.
class Workplace {
public:
    explicit Workplace(const std::vector<IniEntry>& config = {}) {
        const auto paths = SettingsPaths::InDirectory(dir_.path().string());
        for (const std::string* file :
             {&paths.registers, &paths.config, &paths.ephemeral, &paths.deterministic, &paths.log})
            EXPECT_TRUE(WriteFactoryDefaults(paths, *file));
        EXPECT_TRUE(WriteIniValues(paths.config, config));
    }
    std::string Path() const { return dir_.path().string(); }
    std::string File(const std::string& name) const { return dir_.File(name); }
    std::string Value(const char* file, const char* section, const char* key) const {
        return ReadIniValue(File(file), section, key);
    }
    // Every settings file's bytes; the log left out where a command's own entry is expected in it.
    std::map<std::string, std::string> Snapshot(bool withLog = true) const {
        std::map<std::string, std::string> files;
        for (const char* name : kSettingsFiles)
            if (withLog || std::string_view(name) != "ZUB6LOG.INI") files[name] = test::ReadFile(File(name));
        return files;
    }
    // The file's rewrite blocked: a folder at its temporary name.
    void Block(const std::string& name) { fs::create_directory(TemporaryOf(name)); }
    void Unblock(const std::string& name) { fs::remove(TemporaryOf(name)); }
    // The file made unreadable, root included: a folder in its place (it opens, and reading it fails with
    // EISDIR). MakeReadable puts the file back as it was.
    void MakeUnreadable(const std::string& name) {
        hidden_[name] = test::ReadFile(File(name));
        fs::remove(File(name));
        fs::create_directory(File(name));
    }
    void MakeReadable(const std::string& name) {
        fs::remove(File(name));
        test::WriteFile(File(name), hidden_[name]);
    }

private:
    fs::path TemporaryOf(const std::string& name) const { return dir_.path() / ("." + name + ".tmp"); }
    test::TempDir dir_;
    std::map<std::string, std::string> hidden_;
};

// A module serving a POS, and what a key load has agreed so far.
struct Bench {
    // Starts zub6 serving TCP on loopback with the conditions accepted, and connects the POS.
    void Start(const std::vector<std::string>& flags) {
        const std::uint16_t port = e2e::FreeTcpPort();
        std::vector<std::string> args{"--accept-conditions", "--protocol",       "tcp",      "--tcp-port",
                                      std::to_string(port),  "--listen-address", "127.0.0.1"};
        args.insert(args.end(), flags.begin(), flags.end());
        module = std::make_unique<e2e::ModuleProcess>(place.Path(), args);
        ASSERT_TRUE(module->Ready()) << module->Errors();
        std::string error;
        pos = pos::PosClient::ConnectTcp("127.0.0.1", port, kWaitMs, error);
        ASSERT_TRUE(pos) << error;
    }

    Workplace place;
    std::unique_ptr<e2e::ModuleProcess> module;
    std::unique_ptr<pos::PosClient> pos;
    kmcsim::KmcKey kmc = *kmcsim::MakeKmcKey(kKmcScalar, "TABLE-KMC");
    kmcsim::KeyLoadResult load;

    std::string Send(const std::string& text) {
        const pos::Outcome outcome = pos->Transact(text, kWaitMs);
        EXPECT_EQ(outcome.status, pos::Status::Ok) << outcome.error;
        return outcome.reply.text;
    }
    std::string KmcRecordCommand() const { return "SM?KCP" + kmc.Record() + "~"; }
    // The key load up to the request (Stage::Request) or the accepted response (Stage::Response).
    void Agree(kmcsim::Stage stage) {
        kmcsim::KeyLoadPlan plan{
            kmc, *kmcsim::ModuleKeyFromIdentityFile(place.File("ZUB6DET.INI")), {}, stage, kWaitMs};
        load = kmcsim::RunKeyLoad(*pos, plan);
        ASSERT_TRUE(load.ok) << load.error;
    }
    std::string ResponseCommand() const { return "SM?KRP" + kmcsim::BuildResponse(*load.session) + "~"; }
    std::string KeyCommand(const char* spec) const {
        std::string error;
        const auto key = kmcsim::ParseKeySpec(spec, error);
        EXPECT_TRUE(key) << error;
        return "SM?KLP" + load.slotId + "~P" + kmcsim::WrapKeyRecord(*load.session, *key, kmcsim::RandomNonce()) + "~";
    }
};

// zub6 run once in the directory (a one-shot subcommand, or a start that ends on its own).
struct ProcessRun {
    int exitCode = -1;
    std::string out, err;
};

inline ProcessRun RunZub6(const std::string& directory, const std::vector<std::string>& args) {
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(directory));
    QStringList arguments;
    for (const auto& a : args) arguments << QString::fromStdString(a);
    process.start(QString::fromStdString(e2e::ModuleExecutable()), arguments);
    process.waitForFinished(kWaitMs);
    ProcessRun run;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

}  // namespace zub6::hardening
