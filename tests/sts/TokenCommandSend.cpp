// Sends a token command through the real dispatcher, framed as a POS frames it on either link, and
// returns the reply text after checking the reply's frame (check value, CR, TCP header).
#include <string_view>

#include "TokenCommandFixture.h"
#include "link/Dispatcher.h"
#include "link/Framing.h"

namespace zub6::sts::test {
namespace {

class SerialSink final : public SerialPortOperations {
public:
    void SetSerialMatcherEnabled(bool) override {}
    void DiscardSerialBuffers() override {}
    void SendSerial(std::string_view bytes) override { sent += bytes; }
    std::string sent;
};

}  // namespace

std::string TokenCommandFixture::Send(const std::string& text, Transport transport) {
    SerialSink serial;
    Dispatcher dispatcher(m.ctx, serial);
    if (transport == Transport::Serial) {
        dispatcher.ServeSerialPacket(FrameSerialRequest(text));
        const std::string& bytes = serial.sent;
        if (bytes.size() < 5) return "<no reply>";
        const std::string reply = bytes.substr(0, bytes.size() - 5);
        return FrameSerialReply(reply) == bytes ? reply : "<bad frame>";
    }
    std::string bytes;
    dispatcher.ServeTcpPacket(FrameTcpRequest(text, 0, ""), [&](std::string_view b) { bytes += b; });
    constexpr std::size_t kHeader = 8;
    if (bytes.size() < kHeader + 5) return "<no reply>";
    const std::string reply = bytes.substr(kHeader, bytes.size() - kHeader - 5);
    return FrameTcpReply(reply, 0, "") == bytes ? reply : "<bad frame>";
}

}  // namespace zub6::sts::test
