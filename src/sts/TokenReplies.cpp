/*
 * Formats the reply texts of the token commands, and reads the current random-field rule from the
 * panel options, generator and clock.
 */
#include "sts/TokenReplies.h"

namespace zub6::sts {

std::string TransferReply(std::string_view replyMnemonic, const TokenForms& token) {
    return std::string(replyMnemonic) + "00P" + token.hex + "~P" + token.digits + "~";
}

// All hex forms are joined, then all decimal forms, with the token count after N. A set of two
// gives "N2".
std::string KeyChangeReply(std::string_view replyMnemonic, const KeyChangeSet& set) {
    std::string hex, digits;
    for (const auto& t : set.tokens) {
        hex += t.hex;
        digits += t.digits;
    }
    return std::string(replyMnemonic) + "00N" + set.ro + "~N" + std::to_string(set.tokens.size()) + "~P" + hex + "~P" +
           digits + "~";
}

RndRule CurrentRndRule(ModuleContext& ctx) {
    // Current time in whole serial seconds, cut to 32 bits.
    return RndRule{ctx.panel.options.fixRnd, &ctx.random, static_cast<std::uint32_t>(SerialSeconds(ctx.clock.Now()))};
}

}  // namespace zub6::sts
