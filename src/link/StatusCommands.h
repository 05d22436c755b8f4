// The status and identity commands with which the POS checks that the module is there and learns who
// and what it is. Each is a CommandHandler: reply text out, or a Refusal thrown; framing left to the
// dispatcher.
#pragma once

#include <string>

#include "core/ModuleContext.h"
#include "core/Request.h"

namespace zub6 {

// "GL?RS": "GL!RS00"; nothing is reset.
std::string ResetCommand(ModuleContext& ctx, const Request& request);

// "GL?EC" (and "SM?EC" on the serial line): two digits of delay in seconds, three digits of count,
// then the data. "GL!EC00" + count + data after the delay (none when it is 0 or below); "GL!EC98"
// for a count that is not a number, negative or above 512, or a delay that is not a number; on the
// serial line "GL!EC02" unless the packet is exactly count + 15 bytes long. The delay runs through the
// event pump, so the module stays live meanwhile.
std::string EchoCommand(ModuleContext& ctx, const Request& request);

// "SM?QD": local date and time and the RTC window, re-read from the configuration file into the
// working value. A window that does not read as a number leaves the working value as it was.
std::string QueryDateTimeCommand(ModuleContext& ctx, const Request& request);

// "SM?ID": MID, FWID and sixteen dashes; "SM!ID02" unless the packet is the bare command.
std::string IdentityCommand(ModuleContext& ctx, const Request& request);

// "SM?QI": the module identity record of the current identity file, HWID, FWID and a fixed field.
std::string QueryInformationCommand(ModuleContext& ctx, const Request& request);

// "SM?DI": MID and FWID.
std::string DeviceInformationCommand(ModuleContext& ctx, const Request& request);

// "SM?QL": one record of the event log file by its number as written (up to three characters);
// "SM!QL45" when there is no such record.
std::string QueryLogRecordCommand(ModuleContext& ctx, const Request& request);

// "SM?CQ": the transaction counter, two numbers of a generator seeded with the time in whole seconds,
// and fixed fields.
std::string CounterQueryCommand(ModuleContext& ctx, const Request& request);

// "SM?CI": refused with "GL!ER21"; on TCP the refusal is noted in the event log.
std::string CounterIncrementCommand(ModuleContext& ctx, const Request& request);

// "GL!ER21": commands the module lists but refuses ("SM?PM", "SM?TW").
std::string RefuseCommand(ModuleContext& ctx, const Request& request);

}  // namespace zub6
