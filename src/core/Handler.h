// The contract of every command handler: the command as received in, the reply text out, or a Refusal
// (core/Refusal.h) thrown. Handlers never frame or send; the dispatcher answers a refusal and adds check
// value, CR and TCP header.
#pragma once

#include <functional>
#include <string>

#include "core/ModuleContext.h"
#include "core/Request.h"

namespace zub6 {

using CommandHandler = std::function<std::string(ModuleContext&, const Request&)>;

}  // namespace zub6
