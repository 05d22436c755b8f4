// PATCH /settings and GET /settings/FILE against the real zub6 over HTTP with a real POS beside it: a
// change seen by the very next POS command and by what the module shows, all or nothing when a file
// cannot be written, bad changes refused naming their index and field, and a file's entries without
// its private values.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "support/ControlledModule.h"

namespace zub6::control::test {
namespace {

using pos::PosClient;

class SettingsModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module_.Start());
        pos_ = module_.Connect();
        ASSERT_TRUE(pos_);
    }

    HttpAnswer Patch(const QByteArray& changes) { return module_.http.Call("PATCH", "/settings", changes); }

    std::string Reply(const std::string& command) { return pos_->Transact(command, kReplyWaitMs).reply.text; }

    std::map<std::string, std::string> Files() {
        std::map<std::string, std::string> files;
        for (const char* f : kSettingsFiles)
            files[f] =
                std::filesystem::exists(module_.dir.File(f)) ? zub6::test::ReadFile(module_.dir.File(f)) : "(none)";
        return files;
    }

    // The values of one section of GET /settings/FILE.
    QJsonObject Section(const QString& file, const QString& section) {
        const auto answer = module_.http.Get("/settings/" + file);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        for (const auto& s : answer.json.value("sections").toArray())
            if (s.toObject().value("section").toString() == section) return s.toObject().value("values").toObject();
        return {};
    }

    ControlledModule module_;
    std::unique_ptr<PosClient> pos_;
};

TEST_F(SettingsModule, AChangeIsSeenByTheNextPosCommandAndByWhatTheModuleShows) {
    // The counter: the counter query shows it, and the next token counts on from it.
    auto answer = Patch(R"([{"file":"ZUB6CONF.INI","section":"COUNTER","key":"VALUE","value":"1234567890"}])");
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(answer.body.toStdString(), R"({"changed":1})");
    EXPECT_EQ(Reply("SM?CQ").substr(0, 19), "SM!CQ00N1234567890~");
    EXPECT_EQ(Reply(kCredit).substr(0, 7), "SM!VC00");
    EXPECT_EQ(module_.http.Get("/state").json.value("counter").toString(), "1234567889");

    // A register's issue-until time in the past: its next token is refused as expired.
    ASSERT_EQ(Patch(R"([{"file":"ZUB6.INI","section":"VKREG01","key":"IUT","value":"20200101T000000Z"}])").status, 200);
    EXPECT_EQ(Reply(kCredit), "SM!VC41");

    // What the module keeps of the files is read again: the stored key agreement and the RTC window
    // (two changes to one file, one to another, in one call), and the conditions gate.
    answer = Patch(R"([{"file":"ZUB6CONF.INI","section":"KAS","key":"MODE","value":"Ephemeral"},
                       {"file":"ZUB6CONF.INI","section":"RTCWINDOW","key":"RTC_WINDOW","value":"3"},
                       {"file":"ZUB6.INI","section":"VKREG01","key":"IUT","value":"20990101T000000Z"}])");
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(answer.body.toStdString(), R"({"changed":3})");
    const auto options = module_.http.Get("/options").json;
    EXPECT_EQ(options.value("keyAgreement").toString(), "ephemeral");
    EXPECT_EQ(options.value("rtcWindow").toInt(), 3);
    EXPECT_EQ(module_.http.Get("/health").json.value("keyAgreement").toString(), "ephemeral");
    EXPECT_EQ(Reply(kCredit).substr(0, 7), "SM!VC00");

    ASSERT_EQ(Patch(R"([{"file":"ZUB6CONF.INI","section":"CONDITIONS","key":"ACCEPTED","value":"NO"}])").status, 200);
    EXPECT_NE(Reply("GL?RS").find("conditions not accepted"), std::string::npos);
    EXPECT_FALSE(module_.http.Get("/health").json.value("conditionsAccepted").toBool());
    ASSERT_EQ(Patch(R"([{"file":"ZUB6CONF.INI","section":"CONDITIONS","key":"ACCEPTED","value":"YES"}])").status, 200);
    EXPECT_EQ(Reply("GL?RS"), "GL!RS00");
}

TEST_F(SettingsModule, NullRemovesTheKeyAndANewKeyOrSectionIsAdded) {
    ASSERT_EQ(Patch(R"([{"file":"ZUB6.INI","section":"VKREG01","key":"NOTE","value":"  kept \u00e9 "},
                        {"file":"ZUB6LOG.INI","section":"EXTRA","key":"K","value":""}])")
                  .status,
              200);
    EXPECT_EQ(Section("ZUB6.INI", "VKREG01").value("NOTE").toString(), QString::fromUtf8("kept é"));
    EXPECT_TRUE(Section("ZUB6LOG.INI", "EXTRA").contains("K"));
    const std::string registers = zub6::test::ReadFile(module_.dir.File("ZUB6.INI"));
    EXPECT_NE(registers.find("NOTE=kept \xe9\n"), std::string::npos) << "stored as Latin-1 bytes";

    ASSERT_EQ(Patch(R"([{"file":"ZUB6.INI","section":"VKREG01","key":"note","value":null}])").status, 200);
    EXPECT_FALSE(Section("ZUB6.INI", "VKREG01").contains("NOTE"));
    EXPECT_TRUE(Section("ZUB6.INI", "VKREG01").contains("KT"));
    // Removing what is not there changes nothing.
    const auto before = Files();
    ASSERT_EQ(Patch(R"([{"file":"ZUB6.INI","section":"VKREG01","key":"NOTE","value":null}])").status, 200);
    EXPECT_EQ(Files(), before);
}

// With the configuration file's rewrite blocked (a folder at its temporary name, as a full disk would),
// a change to two files changes neither, names the file, and the module serves as before.
TEST_F(SettingsModule, AChangeToAFileThatCannotBeWrittenChangesNoFile) {
    const auto before = Files();
    const QByteArray changes = R"([{"file":"ZUB6.INI","section":"VKREG01","key":"IUT","value":"20200101T000000Z"},
                                   {"file":"ZUB6CONF.INI","section":"COUNTER","key":"VALUE","value":"1234567890"}])";
    std::filesystem::create_directory(module_.dir.File(".ZUB6CONF.INI.tmp"));
    const auto refused = Patch(changes);
    EXPECT_EQ(refused.status, 500) << refused.body.toStdString();
    EXPECT_EQ(refused.json.value("file").toString().toStdString(), module_.dir.File("ZUB6CONF.INI"));
    EXPECT_NE(refused.json.value("error").toString().toStdString().find(module_.dir.File("ZUB6CONF.INI")),
              std::string::npos)
        << refused.body.toStdString();
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(Reply("SM?CQ").substr(0, 19), "SM!CQ00N1999999999~");

    std::filesystem::remove(module_.dir.File(".ZUB6CONF.INI.tmp"));
    EXPECT_EQ(Reply(kCredit).substr(0, 7), "SM!VC00");  // the register is as it was
    ASSERT_EQ(Patch(changes).status, 200);
    EXPECT_EQ(Reply(kCredit), "SM!VC41");
}

TEST_F(SettingsModule, BadChangesAreRefusedNamingIndexAndFieldAndNothingChanges) {
    const std::string good = R"({"file":"ZUB6CONF.INI","section":"COUNTER","key":"VALUE","value":"1234567890"})";
    const auto one = [&](const std::string& change) { return "[" + good + "," + change + "]"; };
    // 1,001 of the shortest changes fit in the 64 KiB a body may hold.
    std::string tooMany = "[";
    for (int i = 0; i <= 1000; ++i)
        tooMany += std::string(i > 0 ? "," : "") + R"({"file":"ZUB6.INI","section":"A","key":"K","value":null})";
    tooMany += "]";
    const struct {
        std::string body;
        const char* error;
    } cases[] = {
        {"{}", R"(body: must be a JSON list of changes: [{"file":...,"section":...,"key":...,"value":...}])"},
        {"[", nullptr},  // not JSON: the parser's words
        {one("1"), "[1]: must be an object"},
        {one(R"({"file":"ZUB6.INI","section":"A","key":"K"})"), "[1].value: is required (null removes the key)"},
        {one(R"({"section":"A","key":"K","value":"1"})"), "[1].file: is required"},
        {one(R"({"file":"zub6.ini","section":"A","key":"K","value":"1"})"),
         R"([1].file: "zub6.ini" is not a settings file (ZUB6.INI, ZUB6CONF.INI, ZUB6EPH.INI, ZUB6DET.INI, ZUB6LOG.INI))"},
        {one(R"({"file":"ZUB6.INI","section":" ","key":"K","value":"1"})"), "[1].section: must not be empty or blank"},
        {one(R"({"file":"ZUB6.INI","section":"A]B","key":"K","value":"1"})"), "[1].section: must not contain ']'"},
        {one(R"({"file":"ZUB6.INI","section":"A\r","key":"K","value":"1"})"),
         "[1].section: must not hold a line break or control character"},
        {one(R"({"file":"ZUB6.INI","section":"A","key":"","value":"1"})"), "[1].key: must not be empty or blank"},
        {one(R"({"file":"ZUB6.INI","section":"A","key":"K=V","value":"1"})"), "[1].key: must not contain '='"},
        {one(R"({"file":"ZUB6.INI","section":"A","key":" [K","value":"1"})"), "[1].key: must not begin with '['"},
        {one(R"({"file":"ZUB6.INI","section":"A","key":"K\nX","value":"1"})"),
         "[1].key: must not hold a line break or control character"},
        {one(R"({"file":"ZUB6.INI","section":"A","key":"K","value":"a\nb"})"),
         "[1].value: must not hold a line break or NUL"},
        {one(R"({"file":"ZUB6.INI","section":"A","key":"K","value":"a\u0000b"})"),
         "[1].value: must not hold a line break or NUL"},
        {one(R"({"file":"ZUB6.INI","section":"A","key":"K","value":"\u20ac"})"),
         "[1].value: must be Latin-1 text (no character above U+00FF)"},
        {one(R"({"file":"ZUB6.INI","section":"A","key":"K","value":5})"), "[1].value: must be a string"},
        {one(R"({"file":"ZUB6.INI","section":"A","key":"K","value":"1","colour":"red"})"), "[1].colour: unknown field"},
        {tooMany, "body: at most 1000 changes at once"},
    };
    const auto before = Files();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 200));
        const auto refused = Patch(QByteArray::fromStdString(c.body));
        EXPECT_EQ(refused.status, 400) << refused.body.toStdString();
        const std::string error = refused.json.value("error").toString().toStdString();
        if (c.error != nullptr) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_EQ(error.rfind("body: not JSON", 0), 0u) << error;
        }
    }
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(Reply("SM?CQ").substr(0, 19), "SM!CQ00N1999999999~");
}

TEST_F(SettingsModule, AFilesEntriesAreListedWithoutItsPrivateValues) {
    const auto registers = module_.http.Get("/settings/ZUB6.INI");
    ASSERT_EQ(registers.status, 200) << registers.body.toStdString();
    EXPECT_EQ(registers.json.value("file").toString(), "ZUB6.INI");
    EXPECT_EQ(registers.json.value("sections").toArray().size(), 13);
    const auto first = Section("ZUB6.INI", "VKREG01");
    EXPECT_EQ(first.value("KT").toString(), "2");
    EXPECT_EQ(first.value("IUT").toString(), "20990101T000000Z");
    EXPECT_FALSE(first.contains("VK"));

    const auto romSlot = Section("ZUB6CONF.INI", "ROMKEYSLOT7");
    EXPECT_EQ(romSlot.value("KCV").toString(), "DB294E");
    EXPECT_FALSE(romSlot.contains("ROMKEY"));
    EXPECT_EQ(Section("ZUB6CONF.INI", "COUNTER").value("VALUE").toString(), "1999999999");

    // No private scalar or nonce in either identity file, while their public records are there.
    for (const char* file : {"ZUB6DET.INI", "ZUB6EPH.INI"}) {
        SCOPED_TRACE(file);
        const auto identity = module_.http.Get(QString("/settings/") + file);
        ASSERT_EQ(identity.status, 200);
        const std::string text = identity.body.toStdString();
        EXPECT_EQ(text.find("_d\""), std::string::npos) << text;
        EXPECT_EQ(text.find("NONCE"), std::string::npos) << text;
        EXPECT_NE(text.find("HSM_ECDH_PUBKEY_SM"), std::string::npos) << text;
    }
    // A fresh module has no log file yet: no sections.
    EXPECT_EQ(module_.http.Get("/settings/ZUB6LOG.INI").body.toStdString(), R"({"file":"ZUB6LOG.INI","sections":[]})");

    for (const char* unknown : {"NOPE.INI", "zub6.ini", "", "ZUB6.INI/x"}) {
        SCOPED_TRACE(unknown);
        const auto missing = module_.http.Get(QString("/settings/") + unknown);
        EXPECT_EQ(missing.status, 404) << missing.body.toStdString();
    }
    EXPECT_EQ(module_.http.Call("PUT", "/settings/ZUB6.INI").status, 405);
}

}  // namespace
}  // namespace zub6::control::test
