// Standard output and standard error that never stop the module. When a stream goes to a pipe or a socket,
// its lines are written without blocking: what the reader has not taken yet waits in memory (up to
// kMaxWaitingOutputBytes), the rest is written as the reader takes it (from the event loop), and lines
// that find no room are dropped and counted; once the reader has caught up, one line says how many were
// dropped. A reader that has gone (a closed pipe) gets nothing more. Terminals and files are written as
// before: setting a terminal non-blocking would change it for every program sharing it.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

class QSocketNotifier;

namespace zub6 {

inline constexpr std::size_t kMaxWaitingOutputBytes = 256 * 1024;

class NonBlockingOutput final : public std::streambuf {
public:
    // Takes over stream when fd is a pipe or a socket; otherwise does nothing. Needs the Qt application.
    NonBlockingOutput(int fd, std::ostream& stream);
    // Gives the stream back, then writes what is left, waiting at most a second for the reader.
    ~NonBlockingOutput() override;
    NonBlockingOutput(const NonBlockingOutput&) = delete;
    NonBlockingOutput& operator=(const NonBlockingOutput&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    void TakeCompleteLines();
    void Drain();

    int fd_;
    std::ostream& stream_;
    std::streambuf* previous_ = nullptr;  // null: not taken over
    int flagsBefore_ = 0;
    std::string line_;     // the line being written
    std::string waiting_;  // whole lines the reader has not taken yet
    std::size_t dropped_ = 0;
    bool readerGone_ = false;
    std::unique_ptr<QSocketNotifier> writable_;
};

}  // namespace zub6
