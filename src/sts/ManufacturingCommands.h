// The manufacturing token commands, as command handlers for the dispatcher's tables.
#pragma once

#include <string>

#include "core/ModuleContext.h"
#include "core/Request.h"

namespace zub6::sts {

std::string RomCreditTokenCommand(ModuleContext& ctx, const Request& req);      // SM?MC
std::string RomManagementTokenCommand(ModuleContext& ctx, const Request& req);  // SM?MM
std::string RomKeyChangeTokensCommand(ModuleContext& ctx, const Request& req);  // SM?MK
std::string RomKeySlotQueryCommand(ModuleContext& ctx, const Request& req);     // SM?MQ
std::string LoadRomKeyCommand(ModuleContext& ctx, const Request& req);          // SM?ML, always refused
std::string RomKeyGenerateCommand(ModuleContext& ctx, const Request& req);      // SM?MG, always refused

}  // namespace zub6::sts
