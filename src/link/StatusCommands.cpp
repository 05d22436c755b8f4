/*
 * Builds reply text for the status and identity commands from the panel's component texts, the
 * configuration, log and identity files, and the clock. A malformed or unsupported request ends in
 * a thrown refusal instead of a return.
 */
#include "link/StatusCommands.h"

#include <cstdio>

#include "core/ComponentNames.h"
#include "core/DateTime.h"
#include "core/Numbers.h"
#include "core/Refusal.h"
#include "core/Request.h"
#include "store/CurrentIdentityFile.h"
#include "store/IniFile.h"

namespace zub6 {
namespace {

// Length of "SM?ID" with its check digits and CR: 10 on the serial line, 16 or 20 behind a TCP header.
std::size_t BareIdentityPacketLength(const Request& request) {
    if (request.transport == Transport::Serial) return 10;
    // Only mode 1 adds four bytes to the TCP length; any other mode counts as 16.
    return request.mode == 1 ? 20 : 16;
}

std::string Hex4(std::uint32_t value) {
    char digits[16];
    // %04X pads to at least four upper-case hex digits, so two values give eight characters.
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(value));
    return digits;
}

}  // namespace

std::string ResetCommand(ModuleContext&, const Request&) { return "GL!RS00"; }

std::string QueryDateTimeCommand(ModuleContext& ctx, const Request&) {
    // A changed setting applies to the token commands from here on, even before a restart.
    if (const auto window = ParseInt(ReadIniValue(ctx.paths.config, "RTCWINDOW", "RTC_WINDOW")))
        ctx.panel.rtcWindow = *window;
    // The window goes out in decimal between ~N and the closing ~, after the compact time from the
    // clock.
    return "SM!QD00D" + CompactTimeText(ctx.clock.Now()) + "~N" + std::to_string(ctx.panel.rtcWindow) + "~";
}

std::string IdentityCommand(ModuleContext& ctx, const Request& request) {
    // Any length other than the bare command's is refused before the panel texts are read.
    if (request.packetLength != BareIdentityPacketLength(request)) Refuse(ReplyCode::WrongPacketLength);
    return "SM!ID00" + ctx.panel.Text(component::HSM_ECDH_INI_MID) + ctx.panel.Text(component::HSM_ECDH_INI_FWID) +
           "----------------";
}

std::string QueryInformationCommand(ModuleContext& ctx, const Request&) {
    const std::string record = ReadIniValue(CurrentIdentityFile(ctx), "HSM_ECDH", "HSM_ECDH_ID_SM");
    return "SM!QI00P" + record + "~P" + ctx.panel.Text(component::HSM_ECDH_INI_HWID) + "~P" +
           ctx.panel.Text(component::HSM_ECDH_INI_FWID) + "~H06B79CDFEAD42B3F~";
}

std::string DeviceInformationCommand(ModuleContext& ctx, const Request&) {
    return "SM!DI00P" + ctx.panel.Text(component::HSM_ECDH_INI_MID) + "~P" +
           ctx.panel.Text(component::HSM_ECDH_INI_FWID) + "~";
}

std::string QueryLogRecordCommand(ModuleContext& ctx, const Request& request) {
    // The number is used as written: "005" names LOG005, not LOG5.
    const std::string section = "LOG" + FieldCursor(request.text).Next(3);
    // A missing section is refused rather than answered with three empty fields.
    if (!SectionExists(ctx.paths.log, section)) Refuse(ReplyCode::LogRecordNotPresent);
    return "SM!QL00D" + ReadIniValue(ctx.paths.log, section, "TIMESTAMP") + "~N" +
           ReadIniValue(ctx.paths.log, section, "EVENTTYPE") + "~P" + ReadIniValue(ctx.paths.log, section, "MESSAGE") +
           "~";
}

std::string CounterQueryCommand(ModuleContext& ctx, const Request&) {
    const std::string counter = ReadIniValue(ctx.paths.config, "COUNTER", "VALUE");
    ctx.random.Seed(static_cast<std::uint32_t>(SerialSeconds(ctx.clock.Now())));
    const std::uint32_t first = ctx.random.Below(65535);
    const std::uint32_t second = ctx.random.Below(65535);
    // The counter goes out exactly as the file holds it, with no check that it is a number.
    return "SM!CQ00N" + counter + "~P81000006~H" + Hex4(first) + Hex4(second) + "~D20380101080000~";
}

std::string CounterIncrementCommand(ModuleContext&, const Request& request) {
    // The throw is the only way out; on the serial line the refusal carries empty text.
    throw Refusal::WithReply(kGeneralRefusal,
                             request.transport == Transport::Tcp ? "Transaction counter increment not supported" : "");
}

std::string RefuseCommand(ModuleContext&, const Request&) { throw Refusal::WithReply(kGeneralRefusal); }

}  // namespace zub6
