/*
 * Builds a factory-fresh module and drives its key-load commands as a POS would. The constructor
 * writes the factory defaults for four files and accepts the conditions. It copies the
 * deterministic module scalar into the panel's HSM_ECDH_d window and creates the test KMC. Run
 * wraps text in a Request and passes it through ExecuteCommand. SendKmcRecord sends "SM?KC", and
 * AcceptedSession has the simulator verify the request in the reply. AgreeSession then sends the
 * KMC's "SM?KR", and SendKey wraps a key for that session and sends "SM?KL". Identity values are
 * read through CurrentIdentityFile on each call, so they follow the identity file the options
 * currently select.
 */
#include "KeyLoadFixture.h"

#include "core/ComponentNames.h"
#include "kmc/KeyCommands.h"
#include "link/Dispatcher.h"
#include "store/CurrentIdentityFile.h"
#include "store/FactoryDefaults.h"
#include "store/IniFile.h"
#include "store/Registers.h"
#include "ui/KeyActions.h"

namespace zub6::test {
namespace {

// A fixed KMC scalar, so the deterministic requests repeat exactly.
constexpr char kKmcScalar[] =
    "5A0B3E4C1D2F60718293A4B5C6D7E8F90112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEF";

}  // namespace

// Each file is written separately; a failed write is recorded but does not stop the constructor.
// The window receives the deterministic file's scalar because the request refusals show that the
// key load takes its private key from that window.
KeyLoadTest::KeyLoadTest() {
    for (const std::string* file :
         {&m.ctx.paths.registers, &m.ctx.paths.config, &m.ctx.paths.ephemeral, &m.ctx.paths.deterministic})
        EXPECT_TRUE(WriteFactoryDefaults(m.ctx.paths, *file));
    m.panel.conditionsAccepted = true;
    m.panel.SetText(component::HSM_ECDH_d, ReadIniValue(m.ctx.paths.deterministic, "HSM_ECDH", "HSM_ECDH_d"));
    FillKeyView(m.ctx);
    // The KMC scalar is fixed, so every deterministic "SM?KC" reply is the same byte for byte.
    kmc = *kmcsim::MakeKmcKey(kKmcScalar, "TEST-KMC-7");
}

// packetLength is the text length plus 11, so "SM?GA" gives 16.
std::string KeyLoadTest::Run(std::string (*handler)(ModuleContext&, const Request&), const std::string& text) {
    Request request;
    request.text = text;
    request.packetLength = text.size() + 11;
    return ExecuteCommand(m.ctx, handler, request);
}

std::string KeyLoadTest::Identity(std::string_view section, std::string_view key) const {
    return ReadIniValue(CurrentIdentityFile(m.ctx), section, key);
}
void KeyLoadTest::SetIdentity(std::string_view section, std::string_view key, std::string_view value) {
    // A fatal assertion in a void helper returns only from the helper; the calling test goes on
    // after recording the failure.
    ASSERT_TRUE(WriteIniValue(CurrentIdentityFile(m.ctx), section, key, value));
}
std::string KeyLoadTest::Config(std::string_view section, std::string_view key) const {
    return ReadIniValue(m.ctx.paths.config, section, key);
}
void KeyLoadTest::SetConfig(std::string_view section, std::string_view key, std::string_view value) {
    ASSERT_TRUE(WriteIniValue(m.ctx.paths.config, section, key, value));
}
std::string KeyLoadTest::Register(int number, std::string_view key) const {
    return ReadIniValue(m.ctx.paths.registers, RegisterSection(number), key);
}

// deterministic is cleared before generating, so the new pairs go to the ephemeral file, which
// then becomes current. The last check confirms that the window now holds a private key.
void KeyLoadTest::SwitchToEphemeral() {
    m.panel.options.deterministic = false;
    ASSERT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Manufacturer), GenerationResult::Generated);
    ASSERT_EQ(OnGenerateKeyPairClicked(m.ctx, IdentityKey::Module), GenerationResult::Generated);
    ASSERT_FALSE(m.panel.Text(component::HSM_ECDH_d).empty());
}

std::string KeyLoadTest::SendKmcRecord(const std::string& record) {
    return Run(KeyLoadRequestCommand, "SM?KCP" + record + "~");
}

// A good reply reads "SM!KC00P<slot>~P<request>~". For "SM!KC00PS~PREQ~", slotEnd is 9 and the
// request is substr(11, 15 - 9 - 3), which is "REQ". The slot must not contain "~P". A malformed
// reply, a missing module key or a request the KMC rejects gives an empty Session after the
// failure is recorded.
kmcsim::Session KeyLoadTest::AcceptedSession(const std::string& reply) {
    const std::size_t slotEnd = reply.find("~P");
    EXPECT_EQ(reply.rfind("SM!KC00P", 0), 0u) << reply;
    if (slotEnd == std::string::npos || reply.back() != '~') return {};
    const std::string request = reply.substr(slotEnd + 2, reply.size() - slotEnd - 3);
    const auto module = kmcsim::ModuleKeyFromIdentityFile(CurrentIdentityFile(m.ctx));
    EXPECT_TRUE(module.has_value());
    if (!module) return {};
    kmcsim::RequestCheck check = kmcsim::CheckRequest(kmc, *module, request);
    EXPECT_TRUE(check.session.has_value()) << check.error << "\n" << request;
    return check.session.value_or(kmcsim::Session{});
}

// The session is returned even when "SM?KR" is not accepted; that failure is only recorded.
kmcsim::Session KeyLoadTest::AgreeSession() {
    kmcsim::Session session = AcceptedSession(SendKmcRecord());
    const std::string reply = Run(KeyLoadResponseCommand, "SM?KRP" + kmcsim::BuildResponse(session) + "~");
    EXPECT_EQ(reply.rfind("SM!KR00P", 0), 0u) << reply;
    return session;
}

// The KEK slot ID is read from the config file on every call, so a slot renamed by an earlier
// command is followed.
std::string KeyLoadTest::SendKeyRecord(const std::string& record) {
    return Run(LoadKeyCommand,
               "SM?KLP" + ReadIniValue(m.ctx.paths.config, "KEKSLOT", "KEKSLOTID") + "~P" + record + "~");
}

// Each call draws a new random nonce, so wrapping the same key twice gives different records.
std::string KeyLoadTest::SendKey(const kmcsim::Session& session, const std::string& spec) {
    std::string error;
    const auto key = kmcsim::ParseKeySpec(spec, error);
    EXPECT_TRUE(key.has_value()) << error;
    return SendKeyRecord(kmcsim::WrapKeyRecord(session, *key, kmcsim::RandomNonce()));
}

}  // namespace zub6::test
