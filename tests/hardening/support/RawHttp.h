// HTTP/1.1 on a plain socket, for the control plane under misuse: requests written byte for byte (two
// of them at once, a header that never ends, a body nobody should read), answers read one at a time
// by their Content-Length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zub6::hardening {

struct RawAnswer {
    int status = 0;  // 0: no whole answer (closed, reset or time-out)
    std::string head;
    std::string body;
};

// One request: the request line, Host, the extra header lines ("Name: value\r\n" each) and the body
// with its Content-Length when there is one.
std::string HttpRequest(std::string_view method, std::string_view target, std::string_view headers = {},
                        std::string_view body = {});

class RawHttp {
public:
    // A connection to 127.0.0.1:port; Open() is false when it could not be made.
    explicit RawHttp(std::uint16_t port);
    ~RawHttp();
    RawHttp(const RawHttp&) = delete;
    RawHttp& operator=(const RawHttp&) = delete;

    bool Open() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    // Writes the bytes within the time; false when the module closed or did not take them.
    bool Send(std::string_view bytes, int timeoutMs = 5000);
    // Writes up to `total` bytes of `fill` as fast as the module takes them, stopping when the module
    // closes, or after the time; the bytes the system took.
    std::uint64_t Flood(char fill, std::uint64_t total, int timeoutMs);
    // The next answer on the connection, waiting up to timeoutMs.
    RawAnswer Read(int timeoutMs = 5000);
    // Sends one request and reads its answer.
    RawAnswer Call(std::string_view request, int timeoutMs = 5000);
    // True when the module has closed the connection (or reset it) within the time.
    bool ClosedByPeer(int timeoutMs);
    void Close();

private:
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace zub6::hardening
