// Sends a token command straight to its handler (the serial text carries four check digits).
#include <map>

#include "TokenCommandFixture.h"
#include "sts/TokenCommands.h"

namespace zub6::sts::test {

std::string TokenCommandFixture::Send(const std::string& text, Transport transport) {
    static const std::map<std::string, std::string (*)(ModuleContext&, const Request&)> handlers = {
        {"SM?VC", CreditTokenCommand},        {"SM?VM", ManagementTokenCommand},
        {"SM?VK", KeyChangeTokensCommand},    {"SM?VT", VerifyTokenCommand},
        {"SM?MC", RomCreditTokenCommand},     {"SM?MM", RomManagementTokenCommand},
        {"SM?MK", RomKeyChangeTokensCommand}, {"SM?MQ", RomKeySlotQueryCommand},
        {"SM?ML", LoadRomKeyCommand},         {"SM?MG", RomKeyGenerateCommand},
    };
    const auto it = handlers.find(text.substr(0, 5));
    if (it == handlers.end()) return "<no handler>";
    Request req;
    req.transport = transport;
    req.text = transport == Transport::Serial ? text + "0000" : text;
    req.packetLength = req.text.size() + 1;
    return it->second(m.ctx, req);
}

}  // namespace zub6::sts::test
