// Sends a token command through the real dispatcher, framed as a POS frames it on either link, and
// returns the reply text after checking the reply's frame (check value, CR, TCP header).
#include <string>

#include "TokenCommandFixture.h"
#include "link/Dispatcher.h"
#include "link/Framing.h"

namespace zub6::sts::test {
namespace {

class SerialSink final : public SerialPortOperations {
public:
    void SetSerialMatcherEnabled(bool) override {}
    void DiscardSerialBuffers() override {}
};

}  // namespace

std::string TokenCommandFixture::Send(const std::string& text, Transport transport) {
    SerialSink serial;
    Dispatcher dispatcher(m.ctx, serial);
    if (transport == Transport::Serial) {
        const std::string bytes = dispatcher.Serve(SplitPacket(transport, FrameSerialRequest(text))).bytes;
        if (bytes.size() < 5) return "<no reply>";
        const std::string reply = bytes.substr(0, bytes.size() - 5);
        return FrameSerialReply(reply) == bytes ? reply : "<bad frame>";
    }
    const std::string bytes = dispatcher.Serve(SplitPacket(transport, FrameTcpRequest(text, 0, ""))).bytes;
    constexpr std::size_t kHeader = 8;
    if (bytes.size() < kHeader + 5) return "<no reply>";
    const std::string reply = bytes.substr(kHeader, bytes.size() - kHeader - 5);
    return FrameTcpReply(reply, 0, "") == bytes ? reply : "<bad frame>";
}

}  // namespace zub6::sts::test
