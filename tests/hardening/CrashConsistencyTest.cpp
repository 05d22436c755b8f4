// The real zub6 killed with SIGKILL at random moments while a POS sends credit tokens and register
// deletions and zub6-kmc runs key loads. After every kill: each settings file reads as whole lines, the
// transaction counter has only gone down (by at least every token handed out, by at most every token
// asked for), each register holds a whole record (the one before, none, or one loaded in the round),
// a deletion that was answered is on disk, and the restarted module answers.
//
// Likewise the one-shot key-pair generation, killed at random moments: the identity file holds the old
// identity or a whole new one, never parts of both.
//
// ZUB6_CRASH_KILLS sets the number of kills (30 by default), ZUB6_CRASH_SEED the random sequence.
#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "core/Numbers.h"
#include "identity/IdentityText.h"
#include "identity/P384.h"
#include "link/Framing.h"
#include "support/ModuleProcess.h"
#include "support/PosConnection.h"
#include "support/TestModule.h"

namespace zub6::hardening {
namespace {

namespace fs = std::filesystem;
using Record = std::map<std::string, std::string>;  // key (upper case) -> value
using Sections = std::map<std::string, Record>;     // section (upper case) -> first occurrence
using Registers = std::map<int, Record>;            // register number -> record

const std::vector<std::string> kKeySpecs = {
    "0123456789ABCDEF,SGC=0000123456,KRN=1",
    "0123456789ABCDEF0123456789ABCDEF01234567,SGC=0000123456,KRN=2",
    "FEDCBA9876543210FEDCBA9876543210FEDCBA98,SGC=0000654321,KRN=1",
};
const std::string kCredit = "SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~";
const std::string kKmcKey =
    "NAME=CRASH-KMC\n"
    "D=5A0B3E4C1D2F60718293A4B5C6D7E8F90112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEF\n"
    "GNT=20240101T000000Z\nEXPIRY=20991231T235959Z\n";

int EnvNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const auto value = text ? ParseInt(text) : std::nullopt;
    return value.value_or(fallback);
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

std::string Value(const Sections& sections, const std::string& section, const std::string& key) {
    const auto s = sections.find(section);
    if (s == sections.end()) return "NULL";
    const auto v = s->second.find(key);
    return v == s->second.end() ? "NULL" : v->second;
}

// Every section of a settings file (first occurrences, as the module reads them). A line that is
// neither blank, a header nor a key line would be the trace of a torn write: it fails the test.
Sections ReadSections(const fs::path& file) {
    Sections sections;
    std::set<std::string> seen;
    const std::string text = test::ReadFile(file.string());
    std::string current;
    bool first = false;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trim(line);
        if (trimmed.empty()) continue;
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            current = Upper(Trim(trimmed.substr(1, trimmed.size() - 2)));
            first = seen.insert(current).second;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            ADD_FAILURE() << file << ": a line that is neither header nor key: " << line;
            continue;
        }
        if (first) sections[current].emplace(Upper(Trim(line.substr(0, eq))), Trim(line.substr(eq + 1)));
    }
    return sections;
}

Registers ReadRegisters(const fs::path& file) {
    Registers registers;
    for (auto& [name, record] : ReadSections(file)) {
        const auto number = name.rfind("VKREG", 0) == 0 ? ParseInt(name.substr(5)) : std::nullopt;
        if (number && record.count("VK")) registers.emplace(*number, std::move(record));
    }
    return registers;
}

struct FileState {
    Registers registers;
    std::int64_t counter = 0;
};

// Reads every settings file and checks what must hold in each, whenever the kill came.
FileState ReadAndCheckFiles(const fs::path& folder) {
    const Sections config = ReadSections(folder / "ZUB6CONF.INI");
    const auto counter = ParseDecimal(Value(config, "COUNTER", "VALUE"));
    EXPECT_TRUE(counter.has_value()) << "the counter is no number";
    static const std::set<std::string> kSlotStates = {"NONE", "PENDING", "LOADING", "ACTIVE"};
    EXPECT_TRUE(kSlotStates.count(Value(config, "KEKSLOT", "KEKSLOTSTATE")));
    EXPECT_EQ(Value(config, "CONDITIONS", "ACCEPTED"), "YES");
    EXPECT_NE(Value(ReadSections(folder / "ZUB6DET.INI"), "HSM_ECDH", "HSM_ECDH_Q"), "NULL");
    ReadSections(folder / "ZUB6EPH.INI");
    for (const auto& [name, entry] : ReadSections(folder / "ZUB6LOG.INI"))
        EXPECT_EQ(entry.size(), 3u) << "log entry " << name << " is not whole";
    return FileState{ReadRegisters(folder / "ZUB6.INI"), counter.value_or(0)};
}

std::vector<std::string> ModuleArgs(std::uint16_t port) {
    return {"--protocol",       "tcp",       "--tcp-port",         std::to_string(port),
            "--listen-address", "127.0.0.1", "--accept-conditions"};
}

// zub6-kmc loading the three keys into the module on the port.
std::unique_ptr<QProcess> StartKeyLoad(const fs::path& keyFile, const fs::path& identityFile, std::uint16_t port) {
    QStringList args{"--kmc-key",       QString::fromStdString(keyFile.string()),
                     "--identity-file", QString::fromStdString(identityFile.string()),
                     "--port",          QString::number(port),
                     "--timeout",       "10000"};
    for (const auto& spec : kKeySpecs) args << "--key" << QString::fromStdString(spec);
    auto process = std::make_unique<QProcess>();
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(ZUB6_KMC_EXECUTABLE, args);
    process->waitForStarted(10000);
    return process;
}

// The records the three keys leave in their registers when nothing interrupts the key load.
std::vector<Record> LoadedRecords(const fs::path& keyFile) {
    test::TempDir dir;
    const std::uint16_t port = e2e::FreeTcpPort();
    e2e::ModuleProcess module(dir.path().string(), ModuleArgs(port));
    EXPECT_TRUE(module.Ready()) << module.Output() << module.Errors();
    auto kmc = StartKeyLoad(keyFile, dir.path() / "ZUB6DET.INI", port);
    EXPECT_TRUE(kmc->waitForFinished(60000));
    EXPECT_EQ(kmc->exitCode(), 0) << "the key load without kills failed";
    std::vector<Record> records;
    for (auto& [number, record] : ReadRegisters(dir.path() / "ZUB6.INI")) records.push_back(record);
    EXPECT_EQ(records.size(), kKeySpecs.size());
    return records;
}

// What one round asked of the module and what the module answered before it was killed.
struct Round {
    bool keyLoad = false;
    bool keyLoadCut = false;  // the kill came before zub6-kmc had finished
    int creditsAsked = 0;
    int creditsAnswered = 0;
    int deletedRegister = 0;  // answered "SM!KD00"
};

// Sends credit tokens and one deletion in a burst (and in a third of the rounds starts zub6-kmc), kills
// the module at a random moment inside the burst or the key load, and reads every reply that went out
// before the kill.
Round RunRound(e2e::ModuleProcess& module, std::uint16_t port, const fs::path& folder, const fs::path& keyFile,
               std::mt19937& random) {
    Round round;
    round.keyLoad = std::uniform_int_distribution<int>(0, 2)(random) == 0;
    auto kmc = round.keyLoad ? StartKeyLoad(keyFile, folder / "ZUB6DET.INI", port) : nullptr;

    std::string error;
    auto pos = PosConnection::Open(port, error);
    EXPECT_TRUE(pos) << error;
    if (!pos) return round;
    round.creditsAsked = std::uniform_int_distribution<int>(5, 30)(random);
    const int deleteAt = std::uniform_int_distribution<int>(0, round.creditsAsked)(random);
    const int deleteRegister = std::uniform_int_distribution<int>(1, 13)(random);
    std::string burst;
    for (int i = 0; i <= round.creditsAsked; ++i) {
        const auto tag = [&](char kind) { return std::string{'R', static_cast<char>(i), kind, '!'}; };
        if (i == deleteAt) burst += FrameTcpRequest("SM?KDN" + std::to_string(deleteRegister) + "~", 1, tag('D'));
        if (i < round.creditsAsked) burst += FrameTcpRequest(kCredit, 1, tag('V'));
    }
    pos->Send(burst);

    // What reached this end went out before the kill, so it was on disk before it went out.
    const auto take = [&](const TcpReply& reply) {
        if (reply.text.rfind("SM!VC00P", 0) == 0) ++round.creditsAnswered;
        if (reply.text == "SM!KD00") round.deletedRegister = deleteRegister;
    };
    if (round.keyLoad) {
        // Somewhere inside the key load: after a random one of its replies (the module prints each reply
        // as it goes out) and a little more.
        static const std::vector<std::string> kReplies = {"SM!KC", "SM!KR", "SM!KL", "SM!KL", "SM!KL", "SM!KF"};
        const auto upTo = static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 6)(random));
        if (upTo > 0) {
            const std::string& reply = kReplies[upTo - 1];
            const auto needed =
                std::count(kReplies.begin(), kReplies.begin() + static_cast<std::ptrdiff_t>(upTo), reply);
            const auto seen = [&] {
                const std::string out = module.Output();
                std::ptrdiff_t n = 0;
                for (std::size_t at = out.find(reply); at != std::string::npos; at = out.find(reply, at + 1)) ++n;
                return n;
            };
            for (int wait = 0; wait < 10000 && seen() < needed; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    } else {
        // Somewhere inside the burst: after a random number of replies and a little more.
        const int replies = std::uniform_int_distribution<int>(0, round.creditsAsked)(random);
        for (int i = 0; i < replies; ++i) {
            const auto reply = pos->WaitReply(10000);
            if (!reply) break;
            take(*reply);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
    }
    module.Kill();
    while (auto reply = pos->WaitReply(2000)) take(*reply);
    if (kmc) {
        kmc->waitForFinished(30000);
        round.keyLoadCut = kmc->exitCode() != 0;  // the module went away under it
    }
    return round;
}

TEST(CrashConsistency, KilledModuleLeavesWholeFilesAndAnswersAgain) {
    const int kills = EnvNumber("ZUB6_CRASH_KILLS", 30);
    const int seed = EnvNumber("ZUB6_CRASH_SEED", static_cast<int>(std::random_device{}() >> 1));
    std::mt19937 random(static_cast<std::uint32_t>(seed));
    std::cout << "kills: " << kills << ", seed: " << seed << " (ZUB6_CRASH_SEED repeats the sequence)" << std::endl;

    test::TempDir dir;
    const fs::path keyFile = dir.path() / "kmc.key";
    test::WriteFile(keyFile.string(), kKmcKey);
    const std::vector<Record> loaded = LoadedRecords(keyFile);
    ASSERT_FALSE(HasFailure());
    const fs::path folder = dir.path() / "module";
    fs::create_directory(folder);

    std::optional<FileState> before;
    Round round;
    // How the kills fell, for the record: inside a burst of tokens, in the middle of a key load.
    int keyLoads = 0, keyLoadsCut = 0, keyLoadsCutAtTheRegisters = 0, killsInsideABurst = 0, creditsHandedOut = 0;
    for (int k = 0; k <= kills; ++k) {
        SCOPED_TRACE("start after " + std::to_string(k) + " kills, seed " + std::to_string(seed));
        const std::uint16_t port = e2e::FreeTcpPort();
        e2e::ModuleProcess module(folder.string(), ModuleArgs(port));
        ASSERT_TRUE(module.Ready()) << module.Output() << module.Errors();

        const FileState after = ReadAndCheckFiles(folder);
        if (before) {
            EXPECT_LE(after.counter, before->counter - round.creditsAnswered) << "a token went out uncounted";
            EXPECT_GE(after.counter, before->counter - round.creditsAsked) << "the counter went down without a request";
            for (int number = 1; number <= 99; ++number) {
                const auto now = after.registers.find(number);
                if (now == after.registers.end()) continue;  // none: deleted or erased, never half of one
                const auto old = before->registers.find(number);
                const bool wholeOld = old != before->registers.end() && old->second == now->second;
                const bool wholeNew =
                    round.keyLoad && std::find(loaded.begin(), loaded.end(), now->second) != loaded.end();
                EXPECT_TRUE(wholeOld || wholeNew) << "register " << number << " is neither its old nor a new record";
            }
            keyLoadsCutAtTheRegisters += round.keyLoadCut && after.registers != before->registers;
            if (round.deletedRegister && !round.keyLoad) {
                EXPECT_EQ(after.registers.count(round.deletedRegister), 0u) << "an answered deletion is not on disk";
            }
        }
        ASSERT_FALSE(HasFailure());

        // The module answers, and it reads the counter that is on disk.
        std::string error;
        auto pos = PosConnection::Open(port, error);
        ASSERT_TRUE(pos) << error;
        const auto reset = pos->Transact("GL?RS");
        ASSERT_TRUE(reset.has_value());
        EXPECT_EQ(reset->text, "GL!RS00");
        const auto counter = pos->Transact("SM?CQ");
        ASSERT_TRUE(counter.has_value());
        EXPECT_EQ(counter->text.rfind("SM!CQ00N" + std::to_string(after.counter) + "~", 0), 0u) << counter->text;
        pos.reset();

        before = after;
        if (k == kills) break;
        round = RunRound(module, port, folder, keyFile, random);
        keyLoads += round.keyLoad;
        keyLoadsCut += round.keyLoadCut;
        killsInsideABurst += round.creditsAnswered > 0 && round.creditsAnswered < round.creditsAsked;
        creditsHandedOut += round.creditsAnswered;
    }
    std::cout << kills << " kills: " << killsInsideABurst << " inside a burst of credit tokens, " << keyLoads
              << " while zub6-kmc ran (" << keyLoadsCut << " of them before it had finished, "
              << keyLoadsCutAtTheRegisters << " of those with the registers part-way changed); " << creditsHandedOut
              << " tokens handed out before their kill, every one counted" << std::endl;
}

// Whether the key pair in an identity file is whole: its public key belongs to its private key and the
// identity string and record are made from them and the stored generation time. Empty when whole, else
// what does not fit.
std::string KeyPairProblem(const Sections& identity, bool manufacturer) {
    const std::string section = manufacturer ? "HSM_ECDSA" : "HSM_ECDH";
    const auto value = [&](const std::string& key) { return Value(identity, section, section + key); };
    const std::string q = value("_Q");
    const auto d = P384PrivateScalarFromHex(value("_D"));
    const auto product = d ? P384MultiplyBase(*d) : std::nullopt;
    if (!product || P384PointText(*product) != q) return "Q is not d*G";
    const std::string owner = Value(identity, "HSM_ECDSA", "HSM_ECDSA_MANUFACTURER");
    const std::string name = manufacturer ? "A" : Value(identity, "HSM_ECDH", "HSM_ECDH_MID");
    const std::string expected = IdentityString(value("_RECTYPE"), owner, name, value("_GNT"), q);
    const std::string identityKey = manufacturer ? "_PKID" : "_ID_SM";
    if (value(identityKey) != expected) return "the identity string is not that of Q and the generation time";
    const std::string record = value(manufacturer ? "_PUBKEY_MAN" : "_PUBKEY_SM");
    if (record.find("|" + expected + "|" + q + "|") == std::string::npos) return "the record is not that of the key";
    if (!manufacturer && q != "04" + value("_Q_X") + value("_Q_Y")) return "Q_x and Q_y are not those of Q";
    return {};
}

TEST(CrashConsistency, KilledKeyPairGenerationLeavesTheOldOrTheNewIdentity) {
    const int kills = EnvNumber("ZUB6_CRASH_KILLS", 30);
    const int seed = EnvNumber("ZUB6_CRASH_SEED", static_cast<int>(std::random_device{}() >> 1));
    std::mt19937 random(static_cast<std::uint32_t>(seed));
    SCOPED_TRACE("seed " + std::to_string(seed));
    test::TempDir dir;
    const auto run = [&](const QStringList& args, int killAfterUs) {
        QProcess zub6;
        zub6.setWorkingDirectory(QString::fromStdString(dir.path().string()));
        zub6.setStandardOutputFile(QProcess::nullDevice());
        zub6.setStandardErrorFile(QProcess::nullDevice());
        zub6.start(QString::fromStdString(e2e::ModuleExecutable()), args);
        zub6.waitForStarted(10000);
        if (killAfterUs >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs));
            zub6.kill();
        }
        zub6.waitForFinished(20000);
    };
    // Ephemeral mode: every generation makes a new key pair, so old and new always differ. How long an
    // uninterrupted generation takes sets the range of kill times.
    const auto started = std::chrono::steady_clock::now();
    run({"generate", "ecdsa", "--mode", "ephemeral"}, -1);
    run({"generate", "ecdh"}, -1);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    const fs::path file = dir.path() / "ZUB6EPH.INI";

    int changed = 0;
    for (int k = 0; k < kills; ++k) {
        const bool manufacturer = k % 2 == 0;
        const std::string section = manufacturer ? "HSM_ECDSA" : "HSM_ECDH";
        const Sections before = ReadSections(file);
        ASSERT_EQ(KeyPairProblem(before, manufacturer), "");
        run({"generate", manufacturer ? "ecdsa" : "ecdh"},
            std::uniform_int_distribution<int>(0, static_cast<int>(took.count() / 2))(random));
        const Sections after = ReadSections(file);
        EXPECT_EQ(KeyPairProblem(after, manufacturer), "") << "kill " << k << ": a torn " << section << " key pair";
        changed += Value(after, section, section + "_Q") != Value(before, section, section + "_Q");
        ASSERT_FALSE(HasFailure());
    }
    std::cout << kills << " generations killed at random, " << changed << " of them after their write" << std::endl;
}

}  // namespace
}  // namespace zub6::hardening
