// Reply texts shared by the token commands, and the random-field rule they build with.
#pragma once

#include <string>
#include <string_view>

#include "core/ModuleContext.h"
#include "sts/TokenBuilders.h"

namespace zub6::sts {

// mnemonic + "00P" + hex + "~P" + digits + "~".
std::string TransferReply(std::string_view replyMnemonic, const TokenForms& token);
// mnemonic + "00N" + RO + "~N" + n + "~P" + hex forms + "~P" + decimal forms + "~".
std::string KeyChangeReply(std::string_view replyMnemonic, const KeyChangeSet& set);

// The random-field rule as the options and the clock give it at this moment.
RndRule CurrentRndRule(ModuleContext& ctx);

}  // namespace zub6::sts
