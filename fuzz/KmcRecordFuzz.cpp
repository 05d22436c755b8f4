// The records that come from the KMC: its public-key record (the "SM?KC" value, through the whole key
// load request) and the key load response (the "SM?KR" value), checked against a request made from a
// fixed test KMC.
//
// Input: a selector byte (low bit: response), then the record text.
#include <string>

#include "core/ReplyCodes.h"
#include "kmc/KeyLoadRequest.h"
#include "kmc/KeyLoadResponse.h"
#include "link/Dispatcher.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "support/FuzzModule.h"
#include "support/KeyLoadSession.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zub6;
    static fuzz::FuzzModule module([](ModuleContext& ctx) { fuzz::AgreeKeyLoad(ctx, false); });
    fuzz::FuzzInput in(data, size);
    const bool response = in.Byte() & 1;
    const std::string_view text = in.Rest();
    ModuleContext& ctx = module.Fresh();
    // Each record as its command passes it on (uncut), answered as the dispatcher answers every command.
    if (response) {
        const CommandHandler check = [&](ModuleContext& c, const Request&) {
            CheckKeyLoadResponse(c, text);
            return std::string("accepted");
        };
        const std::string reply = ExecuteCommand(ctx, check, Request{"SM?KR", 0, 0, Transport::Tcp});
        ZUB6_FUZZ_CHECK(reply == "accepted" || reply.rfind("SM!KRPSM.3", 0) == 0,
                        "a response is accepted or refused with its text");
    } else {
        const CommandHandler build = [&](ModuleContext& c, const Request&) { return BuildKeyLoadRequest(c, text); };
        const std::string reply = ExecuteCommand(ctx, build, Request{"SM?KC", 0, 0, Transport::Tcp});
        // A value with a line break cannot be stored in a settings file: the write refuses it (and the
        // command answers its failure instead of a request).
        const bool lineBreak = text.find_first_of("\r\n") != std::string_view::npos;
        ZUB6_FUZZ_CHECK(reply != kGeneralRefusal || lineBreak, "the key load values are stored");
        ZUB6_FUZZ_CHECK(
            reply == kGeneralRefusal || reply.rfind("VKLOAD.REQ.1|", 0) == 0 || reply.rfind("SM!KCEEPEESM.1", 0) == 0,
            "a public-key record gives a request or a refusal text");
    }
    return 0;
}
