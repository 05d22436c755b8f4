/*
 * Wraps a nonblocking loopback socket. Open connects and sets TCP_NODELAY and O_NONBLOCK; Send
 * loops with poll until every byte is written; ReadAvailable appends what has arrived to buffer_;
 * NextReply cuts one reply off its front. WaitReply combines the last two, and Transact frames a
 * request and waits. closed_ is set at end of stream or on a fatal error, and it stops further
 * sends and reads.
 */
#include "support/PosConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "link/CheckValue.h"
#include "link/Framing.h"

namespace zub6::hardening {

std::unique_ptr<PosConnection> PosConnection::Open(std::uint16_t port, std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // Sends small requests at once instead of holding them back to batch.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<PosConnection>(new PosConnection(fd));
}

PosConnection::~PosConnection() { ::close(fd_); }

bool PosConnection::Send(std::string_view bytes) {
    while (!bytes.empty() && !closed_) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A zero return or any other error marks the connection gone.
            closed_ = true;
        }
    }
    return !closed_;
}

bool PosConnection::ReadAvailable() {
    char chunk[65536];
    while (!closed_) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0)
            buffer_.append(chunk, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            closed_ = true;  // end of stream or an error
    }
    return !closed_;
}

std::optional<TcpReply> PosConnection::NextReply() {
    TcpReply reply;
    std::size_t length = 0;
    std::string_view body;
    // A framed reply has the marker at bytes 2 to 4, and its first two bytes give, big-endian, the
    // count of bytes that follow: 00 10 means 16 more, so 18 in all.
    if (buffer_.size() >= 5 && buffer_.compare(2, 3, kTcpMarker, 3) == 0) {
        const std::size_t count =
            static_cast<unsigned char>(buffer_[0]) * 256u + static_cast<unsigned char>(buffer_[1]);
        if (buffer_.size() < 2 + count || count < 6) return std::nullopt;
        length = 2 + count;
        reply.framed = true;
        reply.mode = static_cast<unsigned char>(buffer_[5]);
        // Mode 1 has four tag bytes at offset 8, making a 12-byte header; the other modes have an
        // 8-byte header.
        const std::size_t header = reply.mode == 1 ? 12 : 8;
        if (reply.mode == 1 && length >= 12) reply.tag = buffer_.substr(8, 4);
        // min turns a frame shorter than its header into an empty body.
        body = std::string_view(buffer_).substr(std::min(header, length), length - std::min(header, length));
    } else {
        // A bare reply ends at the first CR.
        const std::size_t cr = buffer_.find('\r');
        if (cr == std::string::npos) return std::nullopt;
        length = cr + 1;
        body = std::string_view(buffer_).substr(0, length);
    }
    // The body ends with four check characters and a CR; if it is shorter or lacks the CR, the
    // text stays empty and checkOk stays false.
    if (body.size() >= 5 && body.back() == '\r') {
        reply.text = std::string(body.substr(0, body.size() - 5));
        const auto check = ReadCheckValue(body.substr(body.size() - 5, 4));
        reply.checkOk = check && *check == ComputeCheckValue(reply.text);
    }
    // The bytes are consumed even when the reply is malformed, so the stream moves on.
    buffer_.erase(0, length);
    return reply;
}

std::optional<TcpReply> PosConnection::WaitReply(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Reads before testing open, so replies already buffered are still returned after the peer
        // closes.
        const bool open = ReadAvailable();
        if (auto reply = NextReply()) return reply;
        if (!open) return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}

std::optional<TcpReply> PosConnection::Transact(std::string_view text, std::string_view tag, int timeoutMs) {
    if (!Send(FrameTcpRequest(text, 1, tag))) return std::nullopt;
    return WaitReply(timeoutMs);
}

}  // namespace zub6::hardening
