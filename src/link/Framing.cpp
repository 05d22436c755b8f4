/*
 * Splits delivered packets into mode, tag, text and check-digit views, and builds reply and
 * request frames. SplitPacket picks the serial or TCP splitter by transport. CommandReplyFraming
 * then turns the split packet into a ReplyFraming, which FrameReply and FramedReply use to frame a
 * reply like the request. Every frame ends with the same text, check value and CR tail.
 */
#include "link/Framing.h"

#include <utility>

#include "link/CheckValue.h"

namespace zub6 {
namespace {

// A packet's text must hold at least a whole mnemonic.
constexpr std::size_t kMinimumText = kMnemonicLength;

// The check value is computed over the text alone, so header bytes never affect it.
std::string TextCheckCr(std::string_view text) {
    std::string out(text);
    out += FormatCheckValue(ComputeCheckValue(text));
    out.push_back('\r');
    return out;
}

// Marker, mode, two zero bytes, and in mode 1 the tag cut or zero-padded to four bytes.
std::string TcpHeader(int mode, std::string_view tag) {
    // Only the three marker bytes are taken, not the array's terminating NUL.
    std::string header(kTcpMarker, 3);
    header.push_back(static_cast<char>(mode));
    header.append(2, '\0');
    if (mode == 1) {
        const std::string_view cut = tag.substr(0, 4);
        header.append(cut);
        // A tag "AB" becomes 'A','B',0,0.
        header.append(4 - cut.size(), '\0');
    }
    return header;
}

}  // namespace

std::optional<PacketParts> SplitSerialPacket(std::string_view packet) {
    // The minimum is 5 + 4 + 1 = 10 bytes; the last byte is taken to be the CR but is not checked.
    if (packet.size() < kMinimumText + kCheckDigits + 1) return std::nullopt;
    const std::size_t textLength = packet.size() - kCheckDigits - 1;
    return PacketParts{0, {}, packet.substr(0, textLength), packet.substr(textLength, kCheckDigits)};
}

std::size_t TcpRequestHeaderLength(int mode) { return mode == 1 ? 10 : 6; }

// The mode byte follows the three marker bytes; unsigned char keeps a byte such as 0xFF at 255
// rather than negative.
int TcpPacketMode(std::string_view packet) { return packet.size() > 3 ? static_cast<unsigned char>(packet[3]) : -1; }

std::optional<PacketParts> SplitTcpPacket(std::string_view packet) {
    const int mode = TcpPacketMode(packet);
    if (mode != 0 && mode != 1) return std::nullopt;
    const std::size_t header = TcpRequestHeaderLength(mode);
    // The minimum is 6 + 10 = 16 bytes in mode 0 and 10 + 10 = 20 in mode 1.
    if (packet.size() < header + kMinimumText + kCheckDigits + 1) return std::nullopt;
    const std::size_t textLength = packet.size() - header - kCheckDigits - 1;
    PacketParts parts;
    parts.mode = mode;
    // The tag follows the mode byte and the two reserved bytes.
    if (mode == 1) parts.tag = packet.substr(6, 4);
    parts.text = packet.substr(header, textLength);
    parts.check = packet.substr(header + textLength, kCheckDigits);
    return parts;
}

Packet SplitPacket(Transport transport, std::string_view bytes) {
    return {transport, bytes, transport == Transport::Serial ? SplitSerialPacket(bytes) : SplitTcpPacket(bytes)};
}

std::string FrameSerialReply(std::string_view text) { return TextCheckCr(text); }

std::string FrameBareReply(std::string_view text) { return TextCheckCr(text); }

std::string FrameTcpReply(std::string_view text, int mode, std::string_view tag) {
    const std::string rest = TcpHeader(mode, tag) + TextCheckCr(text);
    const std::size_t length = rest.size();
    std::string out;
    // Worked example: mode 0 with a 5-character text gives 6 + 5 + 4 + 1 = 16 bytes, so the prefix
    // is 0x00 0x10.
    out.push_back(static_cast<char>((length >> 8) & 0xFF));
    out.push_back(static_cast<char>(length & 0xFF));
    return out + rest;
}

ReplyFraming CommandReplyFraming(const Packet& packet) {
    if (packet.transport == Transport::Serial) return {ReplyFraming::Kind::Serial, 0, {}};
    if (!packet.parts) return {ReplyFraming::Kind::Bare, 0, {}};
    return {ReplyFraming::Kind::Tcp, packet.parts->mode, std::string(packet.parts->tag)};
}

std::string FrameReply(const ReplyFraming& framing, std::string_view text) {
    switch (framing.kind) {
        case ReplyFraming::Kind::Serial:
            return FrameSerialReply(text);
        case ReplyFraming::Kind::Bare:
            return FrameBareReply(text);
        case ReplyFraming::Kind::Tcp:
            return FrameTcpReply(text, framing.mode, framing.tag);
    }
    // Reached only for a kind value outside the enumerators.
    return FrameBareReply(text);
}

std::size_t ReplyHeaderLength(const ReplyFraming& framing) {
    // The length field, then the request's header (its tag always four bytes in mode 1).
    return framing.kind == ReplyFraming::Kind::Tcp ? 2 + TcpRequestHeaderLength(framing.mode) : 0;
}

Reply FramedReply(std::string text, ReplyFraming framing) {
    std::string bytes = FrameReply(framing, text);
    // The bytes are framed before text is moved into the result.
    return {std::move(text), std::move(framing), std::move(bytes)};
}

std::string FrameSerialRequest(std::string_view text) { return TextCheckCr(text); }

std::string FrameTcpRequest(std::string_view text, int mode, std::string_view tag) {
    return TcpHeader(mode, tag) + TextCheckCr(text);
}

}  // namespace zub6
