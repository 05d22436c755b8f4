// The dispatcher with every command of both tables, fed through the transport's packet matcher, over
// factory settings files reset for every input.
//
// Input: a flags byte (bit 0 serial line, bit 1 TCP header mode 1, bit 2 manufacturing module, bit 3
// ephemeral identity, bit 4 conditions not accepted, bit 5 RTC window on, bit 6 random field not fixed,
// bit 7 speed limit enforced), then pieces separated by "\n". A piece that starts with 0x01 is sent as
// raw bytes; any other piece is a command text, framed with its check value (and header) first.
#include <string>
#include <vector>

#include "link/CheckValue.h"
#include "link/Dispatcher.h"
#include "link/Framing.h"
#include "link/PacketMatcher.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "support/FuzzModule.h"

namespace zub6::fuzz {
namespace {

class SerialSink final : public SerialPortOperations {
public:
    void SetSerialMatcherEnabled(bool) override {}
    void DiscardSerialBuffers() override {}
};

// The reply's bytes are its text framed as it says: what a fault rule's substitute relies on.
void CheckFramedAsItSays(const Reply& reply) {
    ZUB6_FUZZ_CHECK(reply.bytes == FrameReply(reply.framing, reply.text), "a reply is its text framed its way");
}

// Text, four upper-case check digits of the text, CR; returns the text.
std::string CheckedText(std::string_view framed) {
    ZUB6_FUZZ_CHECK(framed.size() >= 5 && framed.back() == '\r', "a reply ends with check digits and CR");
    const std::string_view text = framed.substr(0, framed.size() - 5);
    ZUB6_FUZZ_CHECK(framed.substr(text.size(), 4) == FormatCheckValue(ComputeCheckValue(text)),
                    "a reply carries its check value");
    return std::string(text);
}

// The reply text of a TCP reply: framed with the request's mode and tag, or bare.
std::string TcpReplyText(std::string_view bytes, int mode, std::string_view tag) {
    if (bytes.size() >= 5 && bytes.substr(2, 3) == std::string_view(kTcpMarker, 3)) {
        const std::size_t length = static_cast<std::uint8_t>(bytes[0]) * 256u + static_cast<std::uint8_t>(bytes[1]);
        ZUB6_FUZZ_CHECK(length == bytes.size() - 2, "the length field counts the bytes that follow");
        const std::size_t header = mode == 1 ? 12 : 8;
        ZUB6_FUZZ_CHECK(bytes.size() > header, "a framed reply holds its header");
        ZUB6_FUZZ_CHECK(static_cast<int>(bytes[5]) == mode && bytes[6] == 0 && bytes[7] == 0,
                        "the header repeats the mode");
        if (mode == 1) ZUB6_FUZZ_CHECK(bytes.substr(8, 4) == tag, "the header repeats the tag");
        return CheckedText(bytes.substr(header));
    }
    return CheckedText(bytes);
}

// "GL!" or the command's own mnemonic with "!" in third place.
void CheckMnemonic(std::string_view reply, std::string_view command) {
    ZUB6_FUZZ_CHECK(reply.size() >= 5, "a reply starts with a mnemonic");
    if (reply.substr(0, 3) == "GL!") return;
    ZUB6_FUZZ_CHECK(command.size() >= 5 && reply.substr(0, 2) == command.substr(0, 2) && reply[2] == '!' &&
                        reply.substr(3, 2) == command.substr(3, 2),
                    "a reply answers its own command");
}

}  // namespace
}  // namespace zub6::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zub6;
    using namespace zub6::fuzz;
    static FuzzModule module;
    FuzzInput in(data, size);
    const std::uint8_t flags = in.Byte();
    const bool serial = flags & 1;
    const int mode = flags & 2 ? 1 : 0;
    const std::string tag = "T\r\x01~";
    Options options;
    options.moduleType = flags & 4 ? ModuleType::Manufacturing : ModuleType::Vending;
    options.deterministic = !(flags & 8);
    options.useRtcWindow = flags & 32;
    options.fixRnd = !(flags & 64);
    options.enforceSpeedLimit = flags & 128;
    ModuleContext& ctx = module.Fresh(options);
    ctx.panel.conditionsAccepted = !(flags & 16);

    SerialSink port;
    Dispatcher dispatcher(ctx, port);
    PacketMatcher matcher(serial ? MatcherSettings::Serial() : MatcherSettings::Tcp());
    matcher.SetEnabled(true);
    while (!in.Empty()) {
        const std::string_view piece = in.Until('\n');
        std::string bytes;
        if (!piece.empty() && piece.front() == '\x01')
            bytes = std::string(piece.substr(1)) + "\r";
        else
            bytes = serial ? FrameSerialRequest(piece) : FrameTcpRequest(piece, mode, tag);
        const auto packets = matcher.Feed(bytes, 0);
        for (const std::string& packet : packets) {
            const Reply reply = dispatcher.Serve(SplitPacket(serial ? Transport::Serial : Transport::Tcp, packet));
            CheckFramedAsItSays(reply);
            if (serial) {
                CheckMnemonic(CheckedText(reply.bytes), packet);
                break;  // the line's buffers are discarded while a command runs
            }
            const int packetMode = TcpPacketMode(packet);
            const std::size_t header = TcpRequestHeaderLength(packetMode);
            CheckMnemonic(TcpReplyText(reply.bytes, packetMode, packet.substr(6, 4)),
                          packet.size() > header ? std::string_view(packet).substr(header) : std::string_view());
        }
    }
    return 0;
}
