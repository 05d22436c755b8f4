// Clients that do not behave, on plain non-blocking sockets: shared by the misuse tests and benchmark.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace zub6::hardening {

// A connection to 127.0.0.1:port, non-blocking; -1 when it cannot be made.
int RawConnection(std::uint16_t port);

// A connection to 127.0.0.1:port begun and not waited for (non-blocking); -1 when it cannot be begun. A
// listener that stops accepting does not hold up the caller.
int BeginConnection(std::uint16_t port);

// True when the peer has closed or reset the connection (looked at now, without waiting). Bytes that
// arrived are read and dropped.
bool ClosedByPeer(int fd);

// Writes the bytes again and again as fast as the module takes them, never reading, until the time has
// passed or stop is set. The bytes the system took.
std::uint64_t Stream(int fd, const std::string& bytes, std::chrono::milliseconds duration,
                     const std::atomic<bool>* stop = nullptr);

}  // namespace zub6::hardening
