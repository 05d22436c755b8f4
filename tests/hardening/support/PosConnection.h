// A POS connection to the module over loopback TCP on plain sockets, so one thread can drive many of
// them with poll(): requests framed with the TCP header, replies cut from the byte stream by their
// length field (or, for the bare replies, by their CR) and checked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zub6::hardening {

struct TcpReply {
    bool framed = false;   // with the binary header (false: bare text, check value and CR)
    int mode = 0;          // framed: the header's mode byte
    std::string tag;       // framed, mode 1: the four tag bytes
    std::string text;      // without check value and CR
    bool checkOk = false;  // the check value fits the text
};

class PosConnection {
public:
    // Connects to 127.0.0.1:port; empty with the reason on failure.
    static std::unique_ptr<PosConnection> Open(std::uint16_t port, std::string& error);
    ~PosConnection();
    PosConnection(const PosConnection&) = delete;
    PosConnection& operator=(const PosConnection&) = delete;

    int Descriptor() const { return fd_; }
    // Writes all the bytes (blocking); false when the connection is gone.
    bool Send(std::string_view bytes);
    // Takes in whatever has arrived without waiting; false once the peer has closed or failed.
    bool ReadAvailable();
    // The next whole reply received so far, if any.
    std::optional<TcpReply> NextReply();
    // Waits up to timeoutMs for the next reply; empty on time-out or a closed connection.
    std::optional<TcpReply> WaitReply(int timeoutMs);
    // Sends the command in mode 1 with the tag and waits for its reply.
    std::optional<TcpReply> Transact(std::string_view text, std::string_view tag = "TEST", int timeoutMs = 10000);
    bool Closed() const { return closed_; }
    // Bytes received that are not (yet) a whole reply.
    std::size_t Pending() const { return buffer_.size(); }

private:
    explicit PosConnection(int fd) : fd_(fd) {}
    int fd_;
    bool closed_ = false;
    std::string buffer_;
};

}  // namespace zub6::hardening
