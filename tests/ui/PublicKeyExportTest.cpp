// Export of the record boxes to text files picked in the save dialog, and of their one-line text to
// the current identity file.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/ComponentNames.h"
#include "store/IniFile.h"
#include "support/TestModule.h"
#include "ui/KeyActions.h"

namespace zub6 {
namespace {

// Each case puts a record into the box named by its section plus "_PUBKEY", answers the save
// dialog with a file in the module's folder, and checks both the exported file and what is stored.
TEST(PublicKeyExport, WritesFileAndOneLineText) {
    const struct {
        IdentityKey key;
        bool deterministic;
        const char* box;
        const char* section;
        const char* title;
        const char* fileText;
        const char* stored;
    } cases[] = {
        {IdentityKey::Manufacturer, true, "--STS:PK.ECDSA.1 BEGINS--\nPK.ECDSA.1|r|\n--STS:PK.ECDSA.1 ENDS--",
         "HSM_ECDSA", "Save HSM ECDSA Public key",
         "--STS:PK.ECDSA.1 BEGINS--\nPK.ECDSA.1|r|\n--STS:PK.ECDSA.1 ENDS--\n",
         "--STS:PK.ECDSA.1 BEGINS--PK.ECDSA.1|r|--STS:PK.ECDSA.1 ENDS--"},
        {IdentityKey::Module, false, "PK.ECDH.1|r|\n#0123", "HSM_ECDH", "Save HSM ECDH Public key",
         "PK.ECDH.1|r|\n#0123\n", "PK.ECDH.1|r|#0123"},
        {IdentityKey::Module, true, "PK.ECDH.1|record alone|", "HSM_ECDH", "Save HSM ECDH Public key",
         "PK.ECDH.1|record alone|\n", "PK.ECDH.1|record alone|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        test::TestModule m;
        m.panel.options.deterministic = c.deterministic;
        m.panel.SetText(c.section + std::string("_PUBKEY"), c.box);
        const std::string target = m.dir.File("exported.txt");
        m.dialogs.saveAnswer = target;

        EXPECT_EQ(OnSavePublicKeyClicked(m.ctx, c.key), ExportResult::Written);
        // The save dialog is asked exactly once, with the title for the chosen key.
        EXPECT_EQ(m.dialogs.asked, std::vector<std::string>{c.title});
        // The file holds the box text plus one trailing newline, with the inner line breaks kept.
        EXPECT_EQ(test::ReadFile(target), c.fileText);
        const std::string& current = c.deterministic ? m.ctx.paths.deterministic : m.ctx.paths.ephemeral;
        const std::string& other = c.deterministic ? m.ctx.paths.ephemeral : m.ctx.paths.deterministic;
        // The stored value is the box text with its line breaks removed, so "PK.ECDH.1|r|\n#0123"
        // is stored as "PK.ECDH.1|r|#0123"; it goes to the identity file of the mode the panel
        // option selects.
        EXPECT_EQ(ReadIniValue(current, c.section, c.section + std::string("_PUBKEY")), c.stored);
        // The other mode's identity file is not even created.
        EXPECT_FALSE(std::filesystem::exists(other));
    }
}

TEST(PublicKeyExport, CancelOrFailedWriteStoresNothing) {
    test::TestModule m;
    m.panel.SetText(component::HSM_ECDSA_PUBKEY, "PK.ECDSA.1|r|");
    // No dialog answer is set, so the call reports Cancelled and shows no message.
    EXPECT_EQ(OnSavePublicKeyClicked(m.ctx, IdentityKey::Manufacturer), ExportResult::Cancelled);
    EXPECT_TRUE(m.dialogs.messages.empty());

    // The folder in this path does not exist, so the write fails and exactly one message is shown.
    m.dialogs.saveAnswer = m.dir.File("missing-folder/exported.txt");
    EXPECT_EQ(OnSavePublicKeyClicked(m.ctx, IdentityKey::Manufacturer), ExportResult::WriteFailed);
    EXPECT_EQ(m.dialogs.messages.size(), 1u);

    EXPECT_FALSE(std::filesystem::exists(m.ctx.paths.deterministic));
    // Neither the cancelled nor the failed export stores the record: no identity file and no other
    // file appear in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m.dir.path()), {}), 0);
}

}  // namespace
}  // namespace zub6
