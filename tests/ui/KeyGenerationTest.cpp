// Both key-pair generations as the Keys page runs them, over real identity files written by the factory
// defaults: deterministic regeneration reproduces the factory identity, ephemeral generation makes fresh
// values that verify, and the failure paths show their message and write only what they should.
#include <gtest/gtest.h>

#include <string>

#include "core/ComponentNames.h"
#include "core/DateTime.h"
#include "identity/IdentityChecks.h"
#include "identity/OpenSslReference.h"
#include "store/FactoryDefaults.h"
#include "store/FactoryIdentity.h"
#include "store/IniFile.h"
#include "support/TestModule.h"
#include "ui/KeyActions.h"

namespace zub6 {
namespace {

// Before each test both identity files are written by WriteFactoryDefaults, so every test starts
// from known stored values.
class KeyGeneration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteFactoryDefaults(m.ctx.paths, m.ctx.paths.deterministic));
        ASSERT_TRUE(WriteFactoryDefaults(m.ctx.paths, m.ctx.paths.ephemeral));
    }

    // What the identity display shows of the deterministic file at start-up.
    void ShowFactoryManufacturerKey() {
        // Puts the factory manufacturer private key into its panel box, as start-up shows it; per
        // the comment in the ephemeral test, the module record is signed with the manufacturer key
        // in that box.
        m.panel.SetText(component::HSM_ECDSA_d, std::string(factory::kManufacturerPrivate));
    }

    // Ephemeral mode is chosen through the panel option, and it decides which identity file a
    // generation reads and writes.
    void UseEphemeral() { m.panel.options.deterministic = false; }

    std::string Det(std::string_view section, std::string_view key) {
        return ReadIniValue(m.ctx.paths.deterministic, section, key);
    }
    std::string Eph(std::string_view section, std::string_view key) {
        return ReadIniValue(m.ctx.paths.ephemeral, section, key);
    }

    test::TestModule m;
};

TEST_F(KeyGeneration, DeterministicModuleKeyPairReproducesTheFactoryValues) {
    ShowFactoryManufacturerKey();
    // A successful deterministic generation shows no dialog.
    ASSERT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Module), GenerationResult::Generated);
    EXPECT_TRUE(m.dialogs.messages.empty());

    EXPECT_EQ(Det("HSM_ECDH", "HSM_ECDH_Q"), factory::kModuleQ);
    EXPECT_EQ(Det("HSM_ECDH", "HSM_ECDH_ID_SM"), factory::kModuleIdentity);
    EXPECT_EQ(Det("HSM_ECDH", "HSM_ECDH_PUBKEY_SM"), factory::kModuleRecord);
    EXPECT_EQ(Det("HSM_ECDH", "HSM_ECDH_d"), factory::kModulePrivate);
    // Q_x and Q_y are the two 96-character halves of Q after its first two characters: characters
    // 2 to 97 and 98 to 193.
    EXPECT_EQ(Det("HSM_ECDH", "HSM_ECDH_Q_x"), factory::kModuleQ.substr(2, 96));
    EXPECT_EQ(Det("HSM_ECDH", "HSM_ECDH_Q_y"), factory::kModuleQ.substr(98, 96));
    // Deterministic generation writes a fixed time, not the test clock's time.
    EXPECT_EQ(Det("HSM_ECDH", "HSM_ECDH_GNT"), "20180120T090000Z");

    EXPECT_EQ(m.panel.Text(component::HSM_ECDH_d), factory::kModulePrivate);
    EXPECT_EQ(m.panel.Text(component::HSM_ECDH_Q), factory::kModuleQ);
    const std::string record(factory::kModuleRecord);
    // The public-key box shows the record, a newline, '#' and the SHA-1 hex digest of the record
    // with its trailing newline.
    EXPECT_EQ(m.panel.Text(component::HSM_ECDH_PUBKEY), record + "\n#" + test::ReferenceSha1Hex(record + "\n"));
    EXPECT_EQ(m.panel.Text(component::HSM_ECDH_INI_GNT), "");  // deterministic mode keeps the stored time
}

TEST_F(KeyGeneration, DeterministicManufacturerKeyPairKeepsRAndChangesS) {
    ASSERT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Manufacturer), GenerationResult::Generated);
    EXPECT_EQ(Det("HSM_ECDSA", "HSM_ECDSA_Q"), factory::kManufacturerQ);
    EXPECT_EQ(Det("HSM_ECDSA", "HSM_ECDSA_PKID"), factory::kManufacturerPkid);
    EXPECT_EQ(Det("HSM_ECDSA", "HSM_ECDSA_d"), factory::kManufacturerPrivate);

    const std::string record = Det("HSM_ECDSA", "HSM_ECDSA_PUBKEY_MAN");
    const auto fields = test::SplitAt(record, '|');
    const auto factoryFields = test::SplitAt(factory::kManufacturerRecord, '|');
    // The record has seven '|'-separated fields: field 3 takes a new time, field 5 holds r as its
    // first 96 characters followed by s, and field 6 also differs from the factory record.
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_EQ(fields[3], "20990115T140000Z");
    for (const int same : {0, 1, 2, 4}) EXPECT_EQ(fields[same], factoryFields[same]) << "field " << same;
    EXPECT_EQ(fields[5].substr(0, 96), factoryFields[5].substr(0, 96));  // r
    EXPECT_NE(fields[5].substr(96), factoryFields[5].substr(96));        // s
    EXPECT_NE(fields[6], factoryFields[6]);
    // An empty result from RecordProblem means the record checks out against the manufacturer
    // public key.
    EXPECT_EQ(test::RecordProblem(record, factory::kManufacturerQ), "");

    EXPECT_EQ(m.panel.Text(component::HSM_ECDSA_d), factory::kManufacturerPrivate);
    EXPECT_EQ(m.panel.Text(component::HSM_ECDSA_Q), factory::kManufacturerQ);
    EXPECT_EQ(m.panel.Text(component::HSM_ECDSA_PUBKEY),
              "--STS:PK.ECDSA.1 BEGINS--\n" + record + "\n--STS:PK.ECDSA.1 ENDS--");

    // Again: the file comes out byte for byte the same.
    const std::string before = test::ReadFile(m.ctx.paths.deterministic);
    ASSERT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Manufacturer), GenerationResult::Generated);
    // A second run writes the same bytes, so the changed s is reproducible and not random.
    EXPECT_EQ(test::ReadFile(m.ctx.paths.deterministic), before);
}

TEST_F(KeyGeneration, EphemeralKeyPairsAreFreshAndVerify) {
    UseEphemeral();
    const std::string deterministicFile = test::ReadFile(m.ctx.paths.deterministic);
    // The generation is expected to stamp the test clock's current time.
    const std::string now = IsoTimeText(m.clock.Now());

    ASSERT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Manufacturer), GenerationResult::Generated);
    const std::string manufacturerQ = Eph("HSM_ECDSA", "HSM_ECDSA_Q");
    // The stored Q must equal the public key the reference implementation derives from the stored
    // d.
    EXPECT_EQ(manufacturerQ, test::ReferencePublicKeyText(Eph("HSM_ECDSA", "HSM_ECDSA_d")));
    EXPECT_EQ(Eph("HSM_ECDSA", "HSM_ECDSA_GNT"), now);
    EXPECT_EQ(m.panel.Text(component::HSM_ECDSA_INI_GNT), now);
    const std::string pkid = Eph("HSM_ECDSA", "HSM_ECDSA_PKID");
    // The PKID begins with fixed text and the generation time; IdentityStringProblem checks the
    // rest against Q.
    EXPECT_TRUE(pkid.starts_with("SMMAN.1:MORV:A:" + now + ":")) << pkid;
    EXPECT_EQ(test::IdentityStringProblem(pkid, manufacturerQ), "");
    EXPECT_EQ(test::RecordProblem(Eph("HSM_ECDSA", "HSM_ECDSA_PUBKEY_MAN"), manufacturerQ), "");

    // The module record is signed with the manufacturer key the generation just put in its box.
    m.clock.Advance(5);
    ASSERT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Module), GenerationResult::Generated);
    const std::string moduleQ = Eph("HSM_ECDH", "HSM_ECDH_Q");
    const std::string later = IsoTimeText(m.clock.Now());
    EXPECT_EQ(moduleQ, test::ReferencePublicKeyText(Eph("HSM_ECDH", "HSM_ECDH_d")));
    const std::string identity = Eph("HSM_ECDH", "HSM_ECDH_ID_SM");
    EXPECT_TRUE(identity.starts_with("SMID.1:MORV:81000006:" + later + ":")) << identity;
    EXPECT_EQ(test::IdentityStringProblem(identity, moduleQ), "");
    const std::string record = Eph("HSM_ECDH", "HSM_ECDH_PUBKEY_SM");
    // The module record checks out under the manufacturer's Q and carries the manufacturer PKID as
    // its field 4, tying the two generations together.
    EXPECT_EQ(test::RecordProblem(record, manufacturerQ), "");
    EXPECT_EQ(test::SplitAt(record, '|')[4], pkid);

    // A second generation replaces every value.
    ASSERT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Module), GenerationResult::Generated);
    EXPECT_NE(Eph("HSM_ECDH", "HSM_ECDH_d"), m.panel.Text(component::HSM_ECDSA_d));
    EXPECT_NE(Eph("HSM_ECDH", "HSM_ECDH_Q"), moduleQ);
    EXPECT_NE(Eph("HSM_ECDH", "HSM_ECDH_PUBKEY_SM"), record);
    EXPECT_EQ(test::RecordProblem(Eph("HSM_ECDH", "HSM_ECDH_PUBKEY_SM"), manufacturerQ), "");

    // Ephemeral generations leave the deterministic file byte for byte as it was.
    EXPECT_EQ(test::ReadFile(m.ctx.paths.deterministic), deterministicFile);
    EXPECT_TRUE(m.dialogs.messages.empty());
}

TEST_F(KeyGeneration, UnusableStoredScalarIsAKeyError) {
    // Text that is not hex, an empty value, zero and "NULL" must each make both generations fail
    // with KeyError.
    for (const char* stored : {"XYZ", "", "0", "NULL"}) {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(WriteIniValue(m.ctx.paths.deterministic, "HSM_ECDSA", "HSM_ECDSA_d", stored));
        ASSERT_TRUE(WriteIniValue(m.ctx.paths.deterministic, "HSM_ECDH", "HSM_ECDH_d", stored));
        const std::string before = test::ReadFile(m.ctx.paths.deterministic);
        m.dialogs.messages.clear();

        EXPECT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Manufacturer), GenerationResult::KeyError);
        EXPECT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Module), GenerationResult::KeyError);
        // Each failed click adds its own dialog, so two identical messages are expected.
        EXPECT_EQ(m.dialogs.messages, (std::vector<std::string>{"Error in key generation", "Error in key generation"}));
        // A key error writes nothing to the file and leaves both panel boxes empty.
        EXPECT_EQ(test::ReadFile(m.ctx.paths.deterministic), before);
        EXPECT_EQ(m.panel.Text(component::HSM_ECDSA_d), "");
        EXPECT_EQ(m.panel.Text(component::HSM_ECDH_Q), "");
    }
}

TEST_F(KeyGeneration, EphemeralKeyErrorKeepsOnlyTheNewTime) {
    UseEphemeral();
    // An ephemeral module generation cannot sign while the manufacturer box is empty (fresh file).
    ASSERT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Module), GenerationResult::SignatureError);
    EXPECT_EQ(m.dialogs.messages, std::vector<std::string>{"Signature Error!"});
    // Even on failure the new generation time is written, while the other module values are
    // emptied.
    EXPECT_EQ(Eph("HSM_ECDH", "HSM_ECDH_GNT"), IsoTimeText(m.clock.Now()));
    for (const char* key : {"HSM_ECDH_d", "HSM_ECDH_Q", "HSM_ECDH_ID_SM", "HSM_ECDH_PUBKEY_SM"}) {
        EXPECT_EQ(Eph("HSM_ECDH", key), "") << key;
    }
    // Q_x is set to the text "NULL" rather than left empty.
    EXPECT_EQ(Eph("HSM_ECDH", "HSM_ECDH_Q_x"), "NULL");
}

TEST_F(KeyGeneration, BadNonceIsASignatureError) {
    // Manufacturer: key pair and identity string are written, the record stays as it was.
    ASSERT_TRUE(WriteIniValue(m.ctx.paths.deterministic, "HSM_ECDSA", "HSM_ECDSA_NONCE", "not hex"));
    ASSERT_TRUE(WriteIniValue(m.ctx.paths.deterministic, "HSM_ECDSA", "HSM_ECDSA_PKID", "old"));
    EXPECT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Manufacturer), GenerationResult::SignatureError);
    // The stale PKID is replaced by the factory one despite the error, so the identity string is
    // written before the signature fails, while the record keeps its factory value.
    EXPECT_EQ(Det("HSM_ECDSA", "HSM_ECDSA_PKID"), factory::kManufacturerPkid);
    EXPECT_EQ(Det("HSM_ECDSA", "HSM_ECDSA_PUBKEY_MAN"), factory::kManufacturerRecord);
    EXPECT_EQ(m.panel.Text(component::HSM_ECDSA_PUBKEY), "");

    // Module: nothing is written.
    ASSERT_TRUE(WriteIniValue(m.ctx.paths.deterministic, "HSM_ECDH", "HSM_ECDH_NONCE", ""));
    ASSERT_TRUE(WriteIniValue(m.ctx.paths.deterministic, "HSM_ECDH", "HSM_ECDH_ID_SM", "old"));
    const std::string before = test::ReadFile(m.ctx.paths.deterministic);
    EXPECT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Module), GenerationResult::SignatureError);
    EXPECT_EQ(test::ReadFile(m.ctx.paths.deterministic), before);
    // The dialog list was not cleared after the manufacturer case, so both signature errors are in
    // it.
    EXPECT_EQ(m.dialogs.messages, (std::vector<std::string>{"Signature Error!", "Signature Error!"}));
}

// An identity file that cannot be read (a folder in its place) is said so and changes nothing: neither
// key pair is made, stored or shown, in either mode, and the generation counts as not stored.
TEST_F(KeyGeneration, IdentityFileThatCannotBeReadChangesNothing) {
    // Both modes are checked, each against its own identity file.
    for (const bool deterministic : {true, false}) {
        m.panel.options.deterministic = deterministic;
        ShowFactoryManufacturerKey();
        const std::string& file = deterministic ? m.ctx.paths.deterministic : m.ctx.paths.ephemeral;
        SCOPED_TRACE(file);
        const std::string before = test::ReadFile(file);
        m.dialogs.messages.clear();
        {
            const test::UnreadableFile folder(file);
            EXPECT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Manufacturer), GenerationResult::NotStored);
            EXPECT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Module), GenerationResult::NotStored);
        }
        const std::string message = "Could not read " + file + " (cannot read it: Is a directory).";
        EXPECT_EQ(m.dialogs.messages, (std::vector<std::string>{message, message}));
        EXPECT_EQ(test::ReadFile(file), before);
        // The manufacturer box keeps the value shown before the clicks, and the other boxes stay
        // empty.
        EXPECT_EQ(m.panel.Text(component::HSM_ECDSA_d), factory::kManufacturerPrivate);
        for (const char* box : {component::HSM_ECDSA_INI_GNT, component::HSM_ECDSA_Q, component::HSM_ECDSA_PUBKEY,
                                component::HSM_ECDH_INI_GNT, component::HSM_ECDH_d, component::HSM_ECDH_PUBKEY})
            EXPECT_EQ(m.panel.Text(box), "") << box;
    }
}

}  // namespace
}  // namespace zub6
