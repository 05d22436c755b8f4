// The key records of "SM?KL" in an agreed key load: raw record texts, and attribute lists that the test
// KMC wraps properly so that the record unwraps and its attributes reach the register.
//
// Input: a flags byte (bit 0 raw record, bit 1 a 20-byte key for DKG04, else 8 bytes for DKG02), 20 key
// bytes, 12 nonce bytes, then the attribute list (or, raw, the whole record).
#include <string>

#include "KmcCrypto.h"
#include "core/Hex.h"
#include "kmc/KekSlot.h"
#include "kmc/KeyRecord.h"
#include "link/Dispatcher.h"
#include "store/IniFile.h"
#include "store/Registers.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "support/FuzzModule.h"
#include "support/KeyLoadSession.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zub6;
    static kmcsim::Session session;
    static fuzz::FuzzModule module([](ModuleContext& ctx) { session = fuzz::AgreeKeyLoad(ctx, true); });
    fuzz::FuzzInput in(data, size);
    const std::uint8_t flags = in.Byte();
    Bytes key(20), nonce(12);
    for (auto& b : key) b = in.Byte();
    for (auto& b : nonce) b = in.Byte();
    key.resize(flags & 2 ? 20 : 8);
    const std::string_view text = in.Rest();

    ModuleContext& ctx = module.Fresh();
    std::string record(text);
    if (!(flags & 1)) {
        const Bytes attributes(text.begin(), text.end());
        record = "VKLOAD.KEY.1|" + ToHex(nonce) + "|" + std::string(text) + "|" +
                 ToHex(kmcsim::CcmWrap(session.kek, nonce, attributes, key)) + "|0000";
    }
    // The record as "SM?KL" passes it on (uncut), answered as the dispatcher answers every command.
    const CommandHandler load = [&](ModuleContext& c, const Request&) {
        return LoadKeyRecord(c, record, ReadKekSlot(c).state);
    };
    const std::string reply = ExecuteCommand(ctx, load, Request{"SM?KL", 0, 0, Transport::Tcp});
    ZUB6_FUZZ_CHECK(reply.rfind("SM!KL", 0) == 0 || reply.rfind("GL!ER", 0) == 0, "a key record gets a key load reply");
    if (!(flags & 1) && reply.rfind("SM!KL00N", 0) == 0) {
        const std::string number = reply.substr(8, 2);
        ZUB6_FUZZ_CHECK(ReadIniValue(ctx.paths.registers, "VKREG" + number, "VK") == ToHex(key),
                        "a key reported as loaded is in its register");
    }
    return 0;
}
