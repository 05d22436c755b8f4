/*
 * Runs the module's key load commands with the test KMC by calling their handlers directly, checks
 * the module's request with the simulator, and returns the agreed session. The KMC key is made
 * once from a fixed scalar, and any refusal aborts through ZUB6_FUZZ_CHECK.
 */
#include "support/KeyLoadSession.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kmc/KeyCommands.h"
#include "store/CurrentIdentityFile.h"
#include "support/FuzzCheck.h"

namespace zub6::fuzz {
namespace {

constexpr char kKmcScalar[] =
    "5A0B3E4C1D2F60718293A4B5C6D7E8F90112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEF";

std::string Run(std::string (*handler)(ModuleContext&, const Request&), ModuleContext& ctx, const std::string& text) {
    return handler(ctx, Request{text, text.size() + 11, 0, Transport::Tcp});
}

}  // namespace

const kmcsim::KmcKey& TestKmc() {
    // Made on first use and shared by every later call.
    static const kmcsim::KmcKey kmc = *kmcsim::MakeKmcKey(kKmcScalar, "FUZZ-KMC");
    return kmc;
}

kmcsim::Session AgreeKeyLoad(ModuleContext& ctx, bool respond) {
    const std::string reply = Run(KeyLoadRequestCommand, ctx, "SM?KCP" + TestKmc().Record() + "~");
    // The module's request starts right after the first "~P" in the reply.
    const std::size_t slotEnd = reply.find("~P");
    ZUB6_FUZZ_CHECK(reply.rfind("SM!KC00P", 0) == 0 && slotEnd != std::string::npos,
                    "the test KMC's record is accepted");
    // Everything after "~P" except the reply's last character: for "X~PABC~", size 7 and slotEnd 1
    // give start 3 and length 7 - 1 - 3 = 3, so "ABC".
    const std::string request = reply.substr(slotEnd + 2, reply.size() - slotEnd - 3);
    // The request is checked against the module key from its current identity file.
    const auto module = kmcsim::ModuleKeyFromIdentityFile(CurrentIdentityFile(ctx));
    ZUB6_FUZZ_CHECK(module.has_value(), "the identity file names the module");
    const kmcsim::RequestCheck check = kmcsim::CheckRequest(TestKmc(), *module, request);
    ZUB6_FUZZ_CHECK(check.session.has_value(), "the module's request verifies");
    if (respond) {
        const std::string accepted =
            Run(KeyLoadResponseCommand, ctx, "SM?KRP" + kmcsim::BuildResponse(*check.session) + "~");
        ZUB6_FUZZ_CHECK(accepted.rfind("SM!KR00P", 0) == 0, "the test KMC's response is accepted");
    }
    return *check.session;
}

}  // namespace zub6::fuzz
