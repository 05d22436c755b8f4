// The records that come from the KMC: its public-key record (the "SM?KC" value, through the whole key
// load request) and the key load response (the "SM?KR" value), checked against a request made from a
// fixed test KMC.
//
// Input: a selector byte (low bit: response), then the record text.
#include <string>

#include "kmc/KeyLoadRequest.h"
#include "kmc/KeyLoadResponse.h"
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
    if (response) {
        const auto refusal = CheckKeyLoadResponse(ctx, text);
        ZUB6_FUZZ_CHECK(!refusal || refusal->rfind("EEPSM.3", 0) == 0,
                        "a response is accepted or refused with its text");
    } else {
        const KeyLoadRequestOutcome outcome = BuildKeyLoadRequest(ctx, text);
        // A value with a line break cannot be stored in a settings file: the write refuses it (and the
        // command answers its failure instead of a request).
        const bool lineBreak = text.find_first_of("\r\n") != std::string_view::npos;
        ZUB6_FUZZ_CHECK(static_cast<bool>(outcome.stored) || lineBreak, "the key load values are stored");
        if (!outcome.stored) return 0;
        ZUB6_FUZZ_CHECK(outcome.refusal.empty() ? outcome.record.rfind("VKLOAD.REQ.1|", 0) == 0
                                                : outcome.refusal.rfind("EESM.1", 0) == 0 && outcome.record.empty(),
                        "a public-key record gives a request or a refusal text");
    }
    return 0;
}
