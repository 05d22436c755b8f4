// Key loads end to end: the real zub6 over loopback TCP, driven by the real zub6-kmc, which computes
// the KMC's side of the agreement itself. Afterwards the registers, "SM?KQ", and a credit token under a
// loaded key, decoded with the decoder key derived from the key value handed to the KMC.
#include <gtest/gtest.h>

#include <QProcess>

#include <fstream>

#include "pos/PosClient.h"
#include "store/FactoryDefaults.h"
#include "store/IniFile.h"
#include "sts/DecoderKeys.h"
#include "sts/TokenCodec.h"
#include "support/ModuleProcess.h"
#include "support/TestModule.h"
#include "ui/KeyActions.h"

namespace zub6::e2e {
namespace {

// How long the POS client waits to connect and for each reply.
constexpr int kWaitMs = 20000;
// Both values are handed to the KMC and come back: they are read from the register file and used
// to derive the decoder keys that open vended tokens.
constexpr char kDkg02Key[] = "1F2E3D4C5B6A7988";
constexpr char kDkg04Key[] = "00112233445566778899AABBCCDDEEFF01234567";
constexpr char kMeter[] = "00727000000000009";

// exitCode stays -1 when the KMC did not end normally within the wait.
struct KmcRun {
    int exitCode = -1;
    std::string out, err;
    // The "request: " line of the output.
    std::string Request() const {
        const std::size_t at = out.find("request: ");
        // On a last line without a newline, find gives npos and substr takes the rest of the
        // output.
        return at == std::string::npos ? "" : out.substr(at + 9, out.find('\n', at) - at - 9);
    }
};

KmcRun RunKmc(const std::vector<std::string>& args) {
    QProcess process;
    QStringList arguments;
    for (const auto& a : args) arguments << QString::fromStdString(a);
    process.start(ZUB6_KMC_EXECUTABLE, arguments);
    KmcRun run;
    // A KMC still running after 60 s leaves exitCode -1 and no output.
    if (!process.waitForFinished(60000)) return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// Returns field k, counting from 0: Field("a|b|c", '|', 1) finds the first '|' at 1, starts at 2
// and stops at the '|' at 3, giving "b". The last field runs to the end.
std::string Field(const std::string& text, char separator, int k) {
    std::size_t start = 0;
    for (int i = 0; i < k; ++i) start = text.find(separator, start) + 1;
    return text.substr(start, text.find(separator, start) - start);
}

// The parameter picks the module's mode: true is deterministic, false ephemeral, so each test runs
// in both.
class KmcEndToEnd : public ::testing::TestWithParam<bool> {
public:
    bool Deterministic() const { return GetParam(); }
    // The KMC reads the module's identity from the settings file of the mode under test.
    std::string IdentityFile() const { return m.dir.File(Deterministic() ? "ZUB6DET.INI" : "ZUB6EPH.INI"); }

    void SetUp() override {
        // The settings files must exist before key pairs are generated and the module starts.
        ASSERT_TRUE(EnsureSettingsFiles(m.ctx));
        // In ephemeral mode the identity file must hold freshly generated pairs before the module
        // starts and the KMC reads them.
        if (!Deterministic()) {
            // What the operator does on the Keys page before an ephemeral key load.
            m.panel.options.deterministic = false;
            ASSERT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Manufacturer), GenerationResult::Generated);
            ASSERT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Module), GenerationResult::Generated);
        }
        // A fresh KMC key is written to kmc.key in the module's directory; each Load passes that
        // file back to the KMC.
        const KmcRun made = RunKmc({"--new-kmc-key", kmcKeyFile, "--kmc-name", "E2E-KMC"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    void Start(const std::string& moduleType = "vending") {
        module = std::make_unique<ModuleProcess>(
            m.dir.path().string(),
            std::vector<std::string>{"--accept-conditions", "--protocol", "tcp", "--tcp-port", std::to_string(port),
                                     "--listen-address", "127.0.0.1", "--mode",
                                     Deterministic() ? "deterministic" : "ephemeral", "--module-type", moduleType});
        ASSERT_TRUE(module->Ready()) << module->Output() << module->Errors();
        std::string error;
        pos = pos::PosClient::ConnectTcp("127.0.0.1", port, kWaitMs, error);
        ASSERT_TRUE(pos) << error;
    }

    // Each Load is a separate zub6-kmc run against the same running module; the extra arguments
    // follow the port, KMC key and identity file.
    KmcRun Load(std::vector<std::string> extra) {
        std::vector<std::string> args{"--port",   std::to_string(port), "--kmc-key",
                                      kmcKeyFile, "--identity-file",    IdentityFile()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunKmc(args);
    }

    // A failed transaction is recorded as a test failure, but its reply text is still returned.
    std::string Send(const std::string& text) {
        const pos::Outcome outcome = pos->Transact(text, kWaitMs);
        EXPECT_EQ(outcome.status, pos::Status::Ok) << outcome.error;
        return outcome.reply.text;
    }

    // A credit token from register `reg` (key type 2, supply group 123456), opened with the decoder key derived from the key value.
    void ExpectVendsUnder(const std::string& reg, const std::string& vk, int dkga, const std::string& krn) {
        // The token must then carry the credit class, TID 1 and amount 0x100.
        const std::string reply = Send("SM?VCN" + reg + "~N6" + kMeter + "~N01~N07~N01~N00~N0100~H000001~");
        ASSERT_EQ(reply.rfind("SM!VC00P", 0), 0u) << reply;
        // Field 1 is the text between the first and second '~'; substr(1) drops its type letter,
        // leaving the 20 token digits.
        const std::string digits = Field(reply, '~', 1).substr(1);
        ASSERT_EQ(digits.size(), 20u) << reply;
        const std::string control = sts::ControlBlockText("2", "123456", "01", krn);
        const auto key =
            sts::SelectDecoderKey(kMeter, control, sts::KeyRegisterInputs{vk, "2014", dkga}, sts::Algorithm::Sta);
        ASSERT_TRUE(key.has_value());
        const sts::DecodedToken token = sts::DecodeToken(digits, *sts::TokenCipher::Make(sts::Algorithm::Sta, *key));
        EXPECT_EQ(token.status, sts::DecodeStatus::Ok);
        EXPECT_EQ(token.tokenClass, sts::kCreditClass);
        EXPECT_EQ(token.tid, 1u);
        EXPECT_EQ(token.amount, 0x100u);
    }

    test::TestModule m;  // the module's directory, prepared as the operator would
    std::string kmcKeyFile = m.dir.File("kmc.key");
    std::uint16_t port = FreeTcpPort();
    std::unique_ptr<ModuleProcess> module;
    std::unique_ptr<pos::PosClient> pos;
};

TEST_P(KmcEndToEnd, LoadsDkg02AndDkg04KeysThatThenVend) {
    Start();
    // One load with two keys: revision 1 with no KEN or CLM, and revision 2 with both given.
    const KmcRun run = Load({"--key", std::string(kDkg02Key) + ",SGC=0000123456,KRN=1", "--key",
                             std::string(kDkg04Key) + ",SGC=0000123456,KRN=2,KEN=200,CLM=0947F1D4"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string request = run.Request();
    ASSERT_FALSE(request.empty()) << run.out;
    // The fourth '|' field is the time in the request; only deterministic mode fixes it to this
    // value.
    const std::string tvp = Field(request, '|', 3);
    EXPECT_EQ(tvp == "20180125T150000Z", Deterministic());

    // Accepting the response in vending mode erased the thirteen factory registers: only ours are left.
    const std::string fingerprint = Field(Field(request, '|', 2), ':', 4);
    // The query lists the time and fingerprint twice, then registers 1 and 2 and no others.
    EXPECT_EQ(Send("SM?KQPMORV-TEST-KMC~"), "SM!KQ00PACTIVE~PMORV-TEST-KMC~P" + tvp + "~H" + fingerprint + "~P" + tvp +
                                                "~H" + fingerprint + "~N1~N2~");
    // Register 1 shows KEN255 and CLM0 where the load gave none; register 2 shows the KEN and CLM
    // it was given.
    EXPECT_EQ(Send("SM?GAP1~"),
              "SM!GA00PACT20140101T000000Z;BDT20140101T000000Z;CLM0;CLU0;DKG02;"
              "IUT20990101T000000Z;KEN255;KRN1;KTC2;SBMFFFF;SGC0000123456;ULM1000000;VND1;~");
    EXPECT_EQ(Send("SM?GAP2~"),
              "SM!GA00PACT20140101T000000Z;BDT20140101T000000Z;CLM0947F1D4;CLU0;DKG04;"
              "IUT20990101T000000Z;KEN200;KRN2;KTC2;SBMFFFF;SGC0000123456;ULM1000000;VND1;~");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.registers, "VKREG01", "VK"), kDkg02Key);
    EXPECT_EQ(ReadIniValue(m.ctx.paths.registers, "VKREG02", "VK"), kDkg04Key);

    ExpectVendsUnder("01", kDkg02Key, 2, "1");
    ExpectVendsUnder("02", kDkg04Key, 4, "2");
}

TEST_P(KmcEndToEnd, ManufacturingModeKeepsTheRegisters) {
    Start("manufacturing");
    // Supply group 201457 with revision 5 is factory register 5: the loaded key replaces it.
    const KmcRun run = Load({"--key", std::string(kDkg04Key) + ",SGC=0000201457,KRN=5"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The module names register 5 in its reply to the load.
    EXPECT_NE(run.out.find("< SM!KL00N05~"), std::string::npos) << run.out;
    const std::string query = Send("SM?KQPMORV-TEST-KMC~");
    ASSERT_NE(query.find("~N1~"), std::string::npos) << query;
    // All thirteen registers remain listed.
    EXPECT_EQ(query.substr(query.find("~N1~")), "~N1~N2~N3~N4~N5~N6~N7~N8~N9~N10~N11~N12~N13~") << query;
    EXPECT_EQ(ReadIniValue(m.ctx.paths.registers, "VKREG05", "VK"), kDkg04Key);

    // No register is free for a new supply group: the KMC hears "SM!KL28" and says so.
    const KmcRun refused = Load({"--key", std::string(kDkg04Key) + ",SGC=0000999999"});
    // The KMC exits with 1 and reports the module's refusal on its error output.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("SM?KL refused: SM!KL28"), std::string::npos) << refused.err;
}

TEST_P(KmcEndToEnd, RequestsRepeatOnlyInDeterministicMode) {
    Start();
    // Only the request is taken, with no load after it, so the status below stays PENDING.
    const KmcRun first = Load({"--request-only"});
    const KmcRun second = Load({"--request-only"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // The two requests match in deterministic mode and differ in ephemeral mode.
    EXPECT_EQ(first.Request() == second.Request(), Deterministic());
    EXPECT_EQ(Send("SM?KQPMORV-TEST-KMC~").rfind("SM!KQ00PPENDING~", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, KmcEndToEnd, ::testing::Values(true, false),
                         [](const auto& c) { return std::string(c.param ? "Deterministic" : "Ephemeral"); });

// The KMC is given the module's public record in a file rather than an identity file.
TEST(KmcSimulator, ReadsTheModulesExportedRecord) {
    test::TestModule m;
    ASSERT_TRUE(EnsureSettingsFiles(m.ctx));
    const std::uint16_t port = FreeTcpPort();
    ModuleProcess module(m.dir.path().string(), {"--accept-conditions", "--protocol", "tcp", "--tcp-port",
                                                 std::to_string(port), "--listen-address", "127.0.0.1"});
    ASSERT_TRUE(module.Ready()) << module.Errors();
    // The export of a module key generation: the record, then "#" and its SHA-1.
    const std::string exported = m.dir.File("module.txt");
    // The record comes from the deterministic settings file, and the run below expects it to match
    // the module's identity.
    std::ofstream(exported) << ReadIniValue(m.ctx.paths.deterministic, "HSM_ECDH", "HSM_ECDH_PUBKEY_SM")
                            << "\n#0123456789ABCDEF0123456789ABCDEF01234567\n";
    const KmcRun run =
        RunKmc({"--port", std::to_string(port), "--module-record", exported, "--print-record", "--key", kDkg04Key});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out.rfind("PK.ECDH.1|KMCID.1:sts-KeyAgreement-1.2:ZUB6-TEST-KMC:", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("< SM!KF00"), std::string::npos) << run.out;

    // A module record that is not the one the module holds: the request does not verify.
    std::ofstream(exported)
        << ReadIniValue(m.ctx.paths.deterministic, "HSM_ECDSA", "HSM_ECDSA_PUBKEY_MAN").replace(0, 10, "PK.ECDH.1|")
        << "\n";
    const KmcRun wrong = RunKmc({"--port", std::to_string(port), "--module-record", exported});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("request does not verify: ID_SM is not the module's identity string"), std::string::npos)
        << wrong.err;
}

}  // namespace
}  // namespace zub6::e2e
