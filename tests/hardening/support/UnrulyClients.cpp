/*
 * Opens loopback TCP connections and drives them as a misbehaving client would, through raw
 * descriptors that the caller owns and must close. RawConnection waits for the connect and then
 * sets O_NONBLOCK. BeginConnection returns while the connect is still under way. ClosedByPeer and
 * Stream use only calls that do not block.
 */
#include "support/UnrulyClients.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zub6::hardening {

int RawConnection(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

int BeginConnection(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

bool ClosedByPeer(int fd) {
    for (;;) {
        char bytes[4096];
        const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) continue;
        // Data is read and dropped until recv stops returning bytes. ENOTCONN, like the
        // would-block and interrupt codes, counts as still open.
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ENOTCONN);
    }
}

std::uint64_t Stream(int fd, const std::string& bytes, std::chrono::milliseconds duration,
                     const std::atomic<bool>* stop) {
    std::string burst;
    while (burst.size() < 16384) burst += bytes;
    std::uint64_t sent = 0;
    std::size_t offset = 0;
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until && !(stop && *stop)) {
        const ssize_t n = ::send(fd, burst.data() + offset, burst.size() - offset, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::uint64_t>(n);
            // The offset wraps within burst, so what goes out is the pattern repeated without a
            // break, even after partial sends.
            offset = (offset + static_cast<std::size_t>(n)) % burst.size();
        } else {
            pollfd descriptor{fd, POLLOUT, 0};
            ::poll(&descriptor, 1, 10);
        }
    }
    return sent;
}

}  // namespace zub6::hardening
