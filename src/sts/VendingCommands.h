// The vending token commands, as command handlers for the dispatcher's tables.
#pragma once

#include <string>

#include "core/ModuleContext.h"
#include "core/Request.h"

namespace zub6::sts {

std::string CreditTokenCommand(ModuleContext& ctx, const Request& req);      // SM?VC
std::string ManagementTokenCommand(ModuleContext& ctx, const Request& req);  // SM?VM
std::string KeyChangeTokensCommand(ModuleContext& ctx, const Request& req);  // SM?VK
std::string VerifyTokenCommand(ModuleContext& ctx, const Request& req);      // SM?VT

}  // namespace zub6::sts
