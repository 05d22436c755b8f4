// A POS client: frames commands for the TCP or the serial transport, sends them and reads the module's
// replies (framed or bare), checking each reply's check value. Blocking, with a time-out on every read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QIODevice;

namespace zub6::pos {

enum class Status {
    Ok,
    TransportError,  // could not connect or open, the connection closed, a write failed
    Timeout,         // no complete reply within the time allowed
    BadReply,        // a reply arrived but its check value (or its frame) is wrong
};

struct Reply {
    std::string raw;      // every byte of the reply as received, TCP length field and header included
    std::string text;     // the reply text, without check digits and CR
    std::string check;    // the four characters in the check position
    bool framed = false;  // TCP: the reply came with the binary header (false: bare text)
    int mode = 0;         // TCP framed: the header's mode byte
    std::string tag;      // TCP framed, mode 1: the four tag bytes
};

struct Outcome {
    Status status = Status::Ok;
    Reply reply;        // filled when a whole reply arrived (also for BadReply)
    std::string error;  // what went wrong, for people
};

// The request bytes for either transport. A given check overrides the computed check digits, so the
// module's check can be exercised.
std::string FrameTcpCommand(std::string_view text, int mode, std::string_view tag,
                            std::optional<std::string_view> check = std::nullopt);
std::string FrameSerialCommand(std::string_view text, std::optional<std::string_view> check = std::nullopt);

// Upper-case hex with a blank between bytes: "ED F1 2B".
std::string HexBytes(std::string_view bytes);

class PosClient {
public:
    ~PosClient();
    PosClient(const PosClient&) = delete;
    PosClient& operator=(const PosClient&) = delete;

    // A connection to a module listening on TCP; mode 0 or 1, tag of four bytes (mode 1 only).
    static std::unique_ptr<PosClient> ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs,
                                                 std::string& error, int mode = 0, std::string tag = {});
    // A serial device (the POS end of a line, e.g. one side of a pseudo-terminal pair), 8-N-1.
    static std::unique_ptr<PosClient> OpenSerial(const std::string& device, int baud, std::string& error);

    bool IsTcp() const { return tcp_; }
    // Sends bytes exactly as given.
    bool SendRaw(std::string_view bytes);
    // Frames the command text for this transport (TCP: with this client's mode and tag) and sends it.
    bool SendCommand(std::string_view text, std::optional<std::string_view> check = std::nullopt);
    // Reads the next reply: on TCP a framed or a bare one, on the serial line text through CR.
    Outcome ReadReply(int timeoutMs);
    // SendCommand, then ReadReply.
    Outcome Transact(std::string_view text, int timeoutMs);
    // Closes the connection at once; bytes not yet read are lost.
    void Close();

private:
    PosClient(std::unique_ptr<QIODevice> device, bool tcp, int mode, std::string tag);
    // Length of the first whole reply in the buffer, 0 while incomplete.
    std::size_t CompleteReplyLength() const;

    std::unique_ptr<QIODevice> device_;
    bool tcp_;
    int mode_;
    std::string tag_;
    std::string buffer_;  // received bytes not yet returned
};

}  // namespace zub6::pos
