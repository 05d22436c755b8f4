/*
 * Speaks HTTP/1.1 over one non-blocking loopback socket opened by RawConnection. HttpRequest
 * builds the bytes, Send and Flood write them against a deadline, and Read cuts answers out of
 * buffer_ by the blank line and Content-Length. buffer_ carries bytes across calls, so a second
 * answer that arrived with the first, or bytes taken in by ClosedByPeer, come back from the next
 * Read. Every wait is a poll of at most 100 ms, never longer than the time left, after which the
 * deadline is checked again.
 */
#include "support/RawHttp.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "support/UnrulyClients.h"

namespace zub6::hardening {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until the deadline, clamped at 0. poll treats a negative timeout as waiting without
// end, so a deadline that has passed must become a zero-length poll.
int MsLeft(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The value of a header in the head (names compared without case), or "".
std::string HeaderValue(const std::string& head, std::string_view name) {
    // Starts at the first line break, so the status line is never taken for a header. Each turn
    // cuts out the line between two breaks, and the last line runs to the end of the head.
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const std::size_t end = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
        const std::size_t colon = line.find(':');
        // Only a colon right after the name matches. For Content-Length the colon must sit at
        // index 14, so "Content-Length : 5" is not found.
        if (colon == name.size()) {
            bool same = true;
            for (std::size_t i = 0; i < colon; ++i)
                same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                                   std::tolower(static_cast<unsigned char>(name[i]));
            if (same) return line.substr(line.find_first_not_of(' ', colon + 1));
        }
        at = end;
    }
    return {};
}

}  // namespace

std::string HttpRequest(std::string_view method, std::string_view target, std::string_view headers,
                        std::string_view body) {
    std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    request += headers;
    // POST and PUT always carry a length, so an empty body still sends "Content-Length: 0". Other
    // methods get a length only when they have a body.
    if (!body.empty() || method == "POST" || method == "PUT")
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n";
    request += body;
    return request;
}

RawHttp::RawHttp(std::uint16_t port) : fd_(RawConnection(port)) {}

RawHttp::~RawHttp() { Close(); }

void RawHttp::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RawHttp::Send(std::string_view bytes, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty() && fd_ >= 0) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (MsLeft(until) == 0) return false;
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, std::min(MsLeft(until), 100));
        } else {
            return false;
        }
    }
    return bytes.empty();
}

std::uint64_t RawHttp::Flood(char fill, std::uint64_t total, int timeoutMs) {
    // One 1 MiB block of the fill byte is resent from its start each time. Since every byte is the
    // same, a partial send needs no offset. For a total of 2.5 MiB taken whole, the sends are
    // 1048576, 1048576 and 524288 bytes.
    const std::string chunk(std::size_t{1} << 20, fill);
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint64_t sent = 0;
    while (sent < total && fd_ >= 0 && MsLeft(until) > 0) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - sent));
        const ssize_t n = ::send(fd_, chunk.data(), size, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::uint64_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, std::min(MsLeft(until), 100));
        } else {
            break;  // closed or reset by the module
        }
    }
    return sent;
}

RawAnswer RawHttp::Read(int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    RawAnswer answer;
    for (;;) {
        const std::size_t headEnd = buffer_.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const std::string head = buffer_.substr(0, headEnd);
            // With no Content-Length, strtoul of the empty text gives 0, so the answer is complete
            // as soon as its head is.
            const std::size_t length = std::strtoul(HeaderValue(head, "Content-Length").c_str(), nullptr, 10);
            if (buffer_.size() >= headEnd + 4 + length) {
                answer.head = head;
                answer.body = buffer_.substr(headEnd + 4, length);
                // The code is read after the 9 characters "HTTP/1.1 ", so "HTTP/1.1 404 Not Found"
                // gives 404. A head of 12 characters or fewer leaves status 0.
                answer.status = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
                // Only this answer's bytes are dropped; whatever follows stays for the next Read.
                buffer_.erase(0, headEnd + 4 + length);
                return answer;
            }
        }
        if (fd_ < 0 || MsLeft(until) == 0) return answer;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, std::min(MsLeft(until), 100)) != 1) continue;
        char bytes[65536];
        const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
        if (n > 0) {
            buffer_.append(bytes, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return answer;
        }
    }
}

RawAnswer RawHttp::Call(std::string_view request, int timeoutMs) {
    if (!Send(request, timeoutMs)) return {};
    return Read(timeoutMs);
}

bool RawHttp::ClosedByPeer(int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        // Even with no time left, one zero-length poll is made, so a close that is already pending
        // is still seen.
        if (::poll(&p, 1, std::min(MsLeft(until), 100)) == 1) {
            char bytes[4096];
            const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return true;
            // Bytes that arrive while waiting are kept in buffer_ rather than dropped, unlike the
            // free ClosedByPeer.
            if (n > 0) buffer_.append(bytes, static_cast<std::size_t>(n));
        }
        if (MsLeft(until) == 0) return false;
    }
    // A connection already closed on this side counts as closed.
    return true;
}

}  // namespace zub6::hardening
