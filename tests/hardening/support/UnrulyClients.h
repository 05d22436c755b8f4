// Clients that do not behave, on plain non-blocking sockets: shared by the misuse tests and benchmark.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace zub6::hardening {

// A connection to 127.0.0.1:port, non-blocking; -1 when it cannot be made.
int RawConnection(std::uint16_t port);

// Writes the bytes again and again as fast as the module takes them, never reading, until the time has
// passed or stop is set. The bytes the system took.
std::uint64_t Stream(int fd, const std::string& bytes, std::chrono::milliseconds duration,
                     const std::atomic<bool>* stop = nullptr);

}  // namespace zub6::hardening
