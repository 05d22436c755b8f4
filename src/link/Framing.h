// The two frame layouts: cutting a delivered packet into its parts (once, for the exchange hook and the
// dispatcher alike) and assembling replies (and, for POS clients, requests).
//
// Serial: text, four check digits, CR.
// TCP request: ED F1 2B, mode (0 short, 1 long), two reserved bytes, four tag bytes in mode 1, then
// text, four check digits, CR. TCP reply: a big-endian length of what follows, then the same header
// (reserved bytes zero, the request's tag) and text, check digits, CR.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/Request.h"

namespace zub6 {

inline constexpr char kTcpMarker[] = "\xED\xF1\x2B";
inline constexpr std::size_t kMnemonicLength = 5;
inline constexpr std::size_t kCheckDigits = 4;

// Views into the packet passed to the split functions.
struct PacketParts {
    int mode = 0;            // TCP header mode, 0 or 1; 0 on the serial line
    std::string_view tag;    // TCP: four bytes in mode 1, empty in mode 0; empty on the serial line
    std::string_view text;   // command text, without check digits
    std::string_view check;  // the four characters before the CR
};

// The packet runs from its first character through its final byte (the CR), which is not read.
// Empty when the text is shorter than a mnemonic (fewer than nine characters before the CR).
std::optional<PacketParts> SplitSerialPacket(std::string_view packet);

// The packet runs from the marker through the CR. Empty when the mode is neither 0 nor 1 or fewer
// than nine bytes lie between header and CR.
std::optional<PacketParts> SplitTcpPacket(std::string_view packet);

// A delivered packet, split once into its parts by its transport's function above: the exchange hook
// journals them and the dispatcher serves them. Views into the bytes it was split from.
struct Packet {
    Transport transport = Transport::Tcp;
    std::string_view bytes;            // as delivered: the first byte (TCP: the marker) through the CR
    std::optional<PacketParts> parts;  // empty when the packet does not split
};
Packet SplitPacket(Transport transport, std::string_view bytes);

// Header bytes in front of the text: 6 in mode 0, 10 in mode 1 (and 6 for any other mode byte).
std::size_t TcpRequestHeaderLength(int mode);
// The mode byte of a TCP packet, or -1 when the packet is too short to hold one.
int TcpPacketMode(std::string_view packet);

// Text + check value + CR: the serial reply, and the bare reply sent on TCP without the header.
std::string FrameSerialReply(std::string_view text);
std::string FrameBareReply(std::string_view text);
// Length, marker, mode, reserved, tag (mode 1: four bytes, zero-padded if shorter), text, check, CR.
std::string FrameTcpReply(std::string_view text, int mode, std::string_view tag);

// How a reply is framed: serial (text, check value, CR), bare (the same on TCP, without a header: the
// conditions and check-value replies) or TCP (length, the request's header mode and tag, text, check
// value, CR).
struct ReplyFraming {
    enum class Kind { Serial, Bare, Tcp };
    Kind kind = Kind::Serial;
    int mode = 0;     // TCP: the request's header mode, 0 or 1
    std::string tag;  // TCP mode 1: the request's tag
};
// How a command's reply to the packet is framed: serial on the serial line; on TCP with the request's
// mode and tag, or bare when the packet does not split.
ReplyFraming CommandReplyFraming(const Packet& packet);
// The text framed so, by the functions above.
std::string FrameReply(const ReplyFraming& framing, std::string_view text);
// How many bytes of a reply framed so stand in front of its text.
std::size_t ReplyHeaderLength(const ReplyFraming& framing);

// One reply as the dispatcher gives it: its text, how it is framed, and the framed bytes for the POS.
struct Reply {
    std::string text;
    ReplyFraming framing;
    std::string bytes;
};
Reply FramedReply(std::string text, ReplyFraming framing);

// What a POS sends: the serial request (text, check, CR) and the TCP request without a length prefix.
std::string FrameSerialRequest(std::string_view text);
std::string FrameTcpRequest(std::string_view text, int mode, std::string_view tag);

}  // namespace zub6
