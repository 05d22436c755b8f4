// The two frame layouts: cutting a delivered packet into its parts and assembling replies (and, for
// POS clients, requests).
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

namespace zub6 {

inline constexpr char kTcpMarker[] = "\xED\xF1\x2B";
inline constexpr std::size_t kMnemonicLength = 5;
inline constexpr std::size_t kCheckDigits = 4;

// Views into the packet passed to the split functions.
struct SerialPacketParts {
    std::string_view text;   // command text, without check digits
    std::string_view check;  // the four characters before the CR
};

struct TcpPacketParts {
    int mode = 0;
    std::string_view tag;  // four bytes in mode 1, empty in mode 0
    std::string_view text;
    std::string_view check;
};

// The packet runs from its first character through its final byte (the CR), which is not read.
// Empty when the text is shorter than a mnemonic (fewer than nine characters before the CR).
std::optional<SerialPacketParts> SplitSerialPacket(std::string_view packet);

// The packet runs from the marker through the CR. Empty when the mode is neither 0 nor 1 or fewer
// than nine bytes lie between header and CR.
std::optional<TcpPacketParts> SplitTcpPacket(std::string_view packet);

// Header bytes in front of the text: 6 in mode 0, 10 in mode 1 (and 6 for any other mode byte).
std::size_t TcpRequestHeaderLength(int mode);
// The mode byte of a TCP packet, or -1 when the packet is too short to hold one.
int TcpPacketMode(std::string_view packet);

// Text + check value + CR: the serial reply, and the bare reply sent on TCP without the header.
std::string FrameSerialReply(std::string_view text);
std::string FrameBareReply(std::string_view text);
// Length, marker, mode, reserved, tag (mode 1: four bytes, zero-padded if shorter), text, check, CR.
std::string FrameTcpReply(std::string_view text, int mode, std::string_view tag);

// What a POS sends: the serial request (text, check, CR) and the TCP request without a length prefix.
std::string FrameSerialRequest(std::string_view text);
std::string FrameTcpRequest(std::string_view text, int mode, std::string_view tag);

}  // namespace zub6
