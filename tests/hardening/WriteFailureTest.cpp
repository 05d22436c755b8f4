// Settings writes that fail under the real zub6, made so that they fail even for root: a settings file
// replaced by a folder mid-run (which cannot be read either), the temporary file of a rewrite taken by a
// folder (the file still reads, no rewrite of it can succeed), and a tiny file system that is full (where
// the machine lets a test mount one). A command whose purpose is the write never reports success then: "SM?KD" answers "SM!KD99",
// "SM?KL" and "SM?VC" answer "GL!ER21" with an event log entry; once the write can succeed again, the
// same commands succeed.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>

#include "KeyLoadRun.h"
#include "pos/PosClient.h"
#include "store/IniFile.h"
#include "support/ModuleProcess.h"
#include "support/TestModule.h"

namespace zub6::hardening {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 20000;
constexpr char kCredit[] = "SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~";
// Matches factory register 5 (SGC 201457, KRN 5), so the key goes there even when no register is free.
constexpr char kKeyForRegister5[] = "00112233445566778899AABBCCDDEEFF01234567,SGC=0000201457,KRN=5";
constexpr char kFactoryKey5[] = "5D5D5D5D5D5D5D5D3C3C3C3C3C3C3C3C9E8D7C6B";
constexpr char kKmcScalar[] =
    "5A0B3E4C1D2F60718293A4B5C6D7E8F90112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEF";

class WriteFailure : public ::testing::Test {
protected:
    void Start(const fs::path& folder) {
        folder_ = folder;
        const std::uint16_t port = e2e::FreeTcpPort();
        module_ = std::make_unique<e2e::ModuleProcess>(
            folder.string(), std::vector<std::string>{"--protocol", "tcp", "--tcp-port", std::to_string(port),
                                                      "--listen-address", "127.0.0.1", "--accept-conditions"});
        ASSERT_TRUE(module_->Ready()) << module_->Output() << module_->Errors();
        std::string error;
        pos_ = pos::PosClient::ConnectTcp("127.0.0.1", port, kWaitMs, error);
        ASSERT_TRUE(pos_) << error;
    }

    std::string Send(const std::string& text) {
        const pos::Outcome outcome = pos_->Transact(text, kWaitMs);
        EXPECT_EQ(outcome.status, pos::Status::Ok) << outcome.error;
        return outcome.reply.text;
    }

    std::string File(const char* name) const { return (folder_ / name).string(); }
    std::string Counter() const { return ReadIniValue(File("ZUB6CONF.INI"), "COUNTER", "VALUE"); }
    std::string Register5() const { return ReadIniValue(File("ZUB6.INI"), "VKREG05", "VK"); }
    // The newest event log entry.
    std::string LastEvent() const { return ReadIniValue(File("ZUB6LOG.INI"), "LOG0", "MESSAGE"); }

    // A key load with a fixed test KMC up to the response; then the key for register 5 is wrapped for it.
    kmcsim::KeyLoadResult AgreeKeyLoad(bool expectAccepted = true) {
        kmcsim::KeyLoadPlan plan{*kmcsim::MakeKmcKey(kKmcScalar, "WRITE-KMC"),
                                 *kmcsim::ModuleKeyFromIdentityFile(File("ZUB6DET.INI")),
                                 {},
                                 kmcsim::Stage::Response,
                                 kWaitMs};
        kmcsim::KeyLoadResult result = kmcsim::RunKeyLoad(*pos_, plan);
        if (expectAccepted) {
            EXPECT_TRUE(result.ok) << result.error;
        }
        return result;
    }
    std::string LoadKey(const kmcsim::KeyLoadResult& load) {
        std::string error;
        const auto key = kmcsim::ParseKeySpec(kKeyForRegister5, error);
        EXPECT_TRUE(key) << error;
        return Send("SM?KLP" + load.slotId + "~P" + kmcsim::WrapKeyRecord(*load.session, *key, kmcsim::RandomNonce()) +
                    "~");
    }

    test::TempDir dir_;
    fs::path folder_;
    std::unique_ptr<e2e::ModuleProcess> module_;
    std::unique_ptr<pos::PosClient> pos_;
};

TEST_F(WriteFailure, SettingsFileReplacedByAFolderMidRun) {
    Start(dir_.path());
    const kmcsim::KeyLoadResult load = AgreeKeyLoad();  // vending module: the registers are erased now
    ASSERT_TRUE(load.ok);
    EXPECT_EQ(LoadKey(load).rfind("SM!KL00N01~", 0), 0u);
    const std::string registers = test::ReadFile(File("ZUB6.INI"));

    fs::remove(File("ZUB6.INI"));
    fs::create_directory(File("ZUB6.INI"));
    // A folder in place of the file cannot even be read: the key load stops there, the deletion is not done.
    EXPECT_EQ(LoadKey(load), "GL!ER21");
    EXPECT_EQ(LastEvent(), "Command SM?KL failed: " + File("ZUB6.INI") + ": cannot read it: Is a directory");
    EXPECT_EQ(Send("SM?KDN1~"), "SM!KD99");
    fs::remove(File("ZUB6.INI"));
    test::WriteFile(File("ZUB6.INI"), registers);

    const std::string config = test::ReadFile(File("ZUB6CONF.INI"));
    fs::remove(File("ZUB6CONF.INI"));
    fs::create_directory(File("ZUB6CONF.INI"));
    EXPECT_EQ(Send(kCredit).rfind("SM!VC00", 0), std::string::npos) << "a token without its counter";
    fs::remove(File("ZUB6CONF.INI"));
    test::WriteFile(File("ZUB6CONF.INI"), config);

    // With the files back, everything works as before.
    EXPECT_EQ(Send(kCredit).rfind("SM!VC00P", 0), 0u);
    EXPECT_EQ(Send("SM?KDN1~"), "SM!KD00");
}

TEST_F(WriteFailure, RewriteBlockedWhileTheFileStillReads) {
    Start(dir_.path());
    const std::string counter = Counter();
    const fs::path configBlock = folder_ / ".ZUB6CONF.INI.tmp";
    fs::create_directory(configBlock);
    EXPECT_EQ(Send(kCredit), "GL!ER21");
    EXPECT_EQ(Counter(), counter);
    EXPECT_EQ(LastEvent(), "Credit token refused - counter not stored");
    fs::remove(configBlock);

    // The key load itself writes other files; only the register file is blocked, so the response's
    // erase cannot happen (no success for it), and the key then goes to its matching register 5, where
    // it cannot be written either.
    const fs::path registerBlock = folder_ / ".ZUB6.INI.tmp";
    fs::create_directory(registerBlock);
    const kmcsim::KeyLoadResult load = AgreeKeyLoad(false);
    EXPECT_FALSE(load.ok);
    ASSERT_TRUE(load.session) << load.error;
    EXPECT_EQ(LastEvent(), "Key load response failed - registers not erased");
    EXPECT_EQ(LoadKey(load), "GL!ER21");
    EXPECT_EQ(LastEvent(), "Load key failed - key not stored");
    EXPECT_EQ(Register5(), kFactoryKey5);
    EXPECT_EQ(Send("SM?KDN5~"), "SM!KD99");
    EXPECT_EQ(LastEvent(), "Delete Key:SM!KD99");
    EXPECT_EQ(Register5(), kFactoryKey5);
    fs::remove(registerBlock);

    EXPECT_EQ(Send(kCredit).rfind("SM!VC00P", 0), 0u);
    EXPECT_EQ(std::stoll(Counter()), std::stoll(counter) - 1);
    EXPECT_EQ(LoadKey(load).rfind("SM!KL00N05~", 0), 0u);
    EXPECT_EQ(Send("SM?KDN5~"), "SM!KD00");
}

// A tmpfs of its own, unmounted at the end; the test is skipped where mounting is not allowed.
class TinyFileSystem {
public:
    explicit TinyFileSystem(const fs::path& at) : at_(at) {
        fs::create_directory(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m,mode=0700") == 0;
    }
    ~TinyFileSystem() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    // Writes a file until the file system is full.
    void Fill() const {
        std::ofstream filler(at_ / "filler", std::ios::binary);
        const std::string block(4096, 'F');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {}
    }
    void Empty() const { fs::remove(at_ / "filler"); }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST_F(WriteFailure, FullFileSystem) {
    TinyFileSystem tiny(dir_.path() / "tiny");
    if (!tiny.Mounted()) GTEST_SKIP() << "this machine does not let the test mount a file system";
    Start(dir_.path() / "tiny");
    const std::string counter = Counter();
    // The first event creates the log file; a log file that cannot be created ends the process.
    EXPECT_EQ(Send("SM?KDN99~"), "SM!KD22");

    tiny.Fill();
    EXPECT_EQ(Send(kCredit), "GL!ER21");
    EXPECT_EQ(Counter(), counter);
    EXPECT_EQ(Send("SM?KDN5~"), "SM!KD99");
    EXPECT_EQ(Register5(), kFactoryKey5);
    tiny.Empty();

    const kmcsim::KeyLoadResult load = AgreeKeyLoad();  // vending module: the registers are erased now
    ASSERT_TRUE(load.ok);
    tiny.Fill();
    EXPECT_EQ(LoadKey(load), "GL!ER21");
    EXPECT_EQ(ReadIniValue(File("ZUB6.INI"), "VKREG01", "VK"), "NULL");
    tiny.Empty();

    EXPECT_EQ(LoadKey(load).rfind("SM!KL00N01~", 0), 0u);
    EXPECT_EQ(Send("SM?KDN1~"), "SM!KD00");
}

}  // namespace
}  // namespace zub6::hardening
