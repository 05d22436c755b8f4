// The spine of the module: for each packet the active port delivers, the conditions gate, display,
// check value, command table look-up, handler, framing and sending of the reply.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/ModuleContext.h"
#include "link/CommandTable.h"
#include "link/PortOperations.h"

namespace zub6 {

// The reply of one command: what its handler returns; for a Refusal, the reply it names (its note goes
// into the event log); for any other failure, "GL!ER21" and "Command <mnemonic> failed: <cause>" in the
// event log, so the link keeps working. The one place a refusal is caught: the dispatcher runs every
// handler through it.
std::string ExecuteCommand(ModuleContext& ctx, const CommandHandler& handler, const Request& request);

class Dispatcher {
public:
    // Serves the module's own command tables.
    Dispatcher(ModuleContext& ctx, SerialPortOperations& serial);
    // Serves the given tables (tests use it to plant a failing handler); they must outlive the dispatcher.
    Dispatcher(ModuleContext& ctx, SerialPortOperations& serial, const CommandTable& serialTable,
               const CommandTable& tcpTable);

    // Serial packet (first character through CR). The reply goes out through SerialPortOperations.
    void ServeSerialPacket(std::string_view packet);

    // TCP packet (marker through CR). The reply bytes are handed to send, which writes them on the
    // connection the packet came from.
    void ServeTcpPacket(std::string_view packet, const std::function<void(std::string_view)>& send);

private:
    // Check value appended, shown in Response, CR appended, sent; the serial matcher back on.
    void SendSerialReply(std::string_view reply);
    // Text, check value and CR without the TCP header (conditions and check-value replies).
    void SendBareReply(std::string_view reply, const std::function<void(std::string_view)>& send);

    ModuleContext& ctx_;
    SerialPortOperations& serial_;
    const CommandTable& serialTable_;
    const CommandTable& tcpTable_;
};

}  // namespace zub6
