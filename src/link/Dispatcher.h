// The spine of the module: for each packet the active port delivers, the conditions gate, display,
// check value, command table look-up, handler, framing and sending of the reply.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/ModuleContext.h"
#include "link/PortOperations.h"

namespace zub6 {

class Dispatcher {
public:
    Dispatcher(ModuleContext& ctx, SerialPortOperations& serial);

    // Serial packet (first character through CR). The reply goes out through SerialPortOperations.
    void SM6CommandPacket(std::string_view packet);

    // TCP packet (marker through CR). The reply bytes are handed to send, which writes them on the
    // connection the packet came from.
    void TSM500CommandSTS6Packet(std::string_view packet, const std::function<void(std::string_view)>& send);

private:
    ModuleContext& ctx_;
    SerialPortOperations& serial_;
};

}  // namespace zub6
