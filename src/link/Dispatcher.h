// The spine of the module: for each packet the active port delivers, the conditions gate, display,
// check value, command table look-up, handler and framing of the reply, which it returns to the port
// driver to write.
#pragma once

#include <string>

#include "core/ModuleContext.h"
#include "link/CommandTable.h"
#include "link/Framing.h"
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

    // Serves a packet of either transport (split by SplitPacket) and returns its reply, framed for the
    // packet's transport; the port driver writes it. The request is shown in the Command pane; on the
    // serial line the matcher is switched off and the line's buffers are discarded (the driver switches
    // the matcher on again once the reply is written).
    Reply Serve(const Packet& packet);

    // Shows a reply that Serve returned in the Response pane: the driver calls it after writing the reply,
    // so that the POS does not wait for the pane.
    void ShowReply(const Reply& reply);

private:
    ModuleContext& ctx_;
    SerialPortOperations& serial_;
    const CommandTable& serialTable_;
    const CommandTable& tcpTable_;
};

}  // namespace zub6
