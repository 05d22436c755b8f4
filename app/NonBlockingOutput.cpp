/*
 * Replaces a stream's buffer so that output to a pipe or socket is written without blocking.
 * Characters collect in line_ until a newline. TakeCompleteLines moves whole lines into waiting_
 * while the total stays within the cap, and counts the lines that do not fit in dropped_. Drain
 * writes waiting_ until the descriptor would block, then enables the write notifier so that the
 * event loop calls Drain again when there is room. The destructor restores the old buffer and file
 * flags after at most a second of draining.
 */
#include "NonBlockingOutput.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace zub6 {
namespace {

// When fstat fails the descriptor counts as neither, so the stream is left alone.
bool IsPipeOrSocket(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

}  // namespace

NonBlockingOutput::NonBlockingOutput(int fd, std::ostream& stream) : fd_(fd), stream_(stream) {
    if (!IsPipeOrSocket(fd)) return;
    flagsBefore_ = ::fcntl(fd, F_GETFL);
    // If the flags cannot be read or set, previous_ stays null: the stream keeps its own buffer
    // and the destructor does nothing.
    if (flagsBefore_ < 0 || ::fcntl(fd, F_SETFL, flagsBefore_ | O_NONBLOCK) != 0) return;
    // Bytes the old buffer still holds go out before anything is routed through this one.
    stream_.flush();
    previous_ = stream_.rdbuf(this);
    writable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    // Starts disabled. Drain enables it only while something waits; otherwise an always-writable
    // pipe would wake the loop again and again.
    writable_->setEnabled(false);
    QObject::connect(writable_.get(), &QSocketNotifier::activated, writable_.get(), [this] { Drain(); });
}

NonBlockingOutput::~NonBlockingOutput() {
    if (previous_ == nullptr) return;
    stream_.rdbuf(previous_);
    writable_.reset();
    // An unfinished last line is ended so that TakeCompleteLines moves it into waiting_ instead of
    // losing it.
    if (!line_.empty()) line_.push_back('\n');
    TakeCompleteLines();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!readerGone_ && (!waiting_.empty() || dropped_ > 0) && std::chrono::steady_clock::now() < until) {
        Drain();
        pollfd descriptor{fd_, POLLOUT, 0};
        // Waits at most 100 ms for room so that the loop does not spin; the one-second deadline
        // bounds the whole loop.
        if (!waiting_.empty()) ::poll(&descriptor, 1, 100);
    }
    ::fcntl(fd_, F_SETFL, flagsBefore_);
}

NonBlockingOutput::int_type NonBlockingOutput::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    line_.push_back(traits_type::to_char_type(c));
    if (line_.back() == '\n') TakeCompleteLines();
    return c;
}

std::streamsize NonBlockingOutput::xsputn(const char* s, std::streamsize n) {
    line_.append(s, static_cast<std::size_t>(n));
    TakeCompleteLines();
    return n;
}

int NonBlockingOutput::sync() {
    Drain();
    return 0;
}

void NonBlockingOutput::TakeCompleteLines() {
    // A line that never ends is cut where it would fill the room.
    if (line_.size() > kMaxWaitingOutputBytes) line_.push_back('\n');
    std::size_t start = 0;
    for (std::size_t end = line_.find('\n'); end != std::string::npos; end = line_.find('\n', start)) {
        const std::size_t length = end + 1 - start;
        // A line that does not fit whole is dropped whole, never split. With 262,000 bytes
        // waiting, a 200-byte line gives 262,200 > 262,144, so dropped_ goes up by one.
        if (waiting_.size() + length <= kMaxWaitingOutputBytes) {
            // Once the reader has gone, lines are discarded without being counted.
            if (!readerGone_) waiting_.append(line_, start, length);
        } else {
            ++dropped_;
        }
        start = end + 1;
    }
    line_.erase(0, start);
}

void NonBlockingOutput::Drain() {
    while (!readerGone_) {
        if (waiting_.empty()) {
            if (dropped_ == 0) break;
            // The count becomes a line only after waiting_ has emptied, so it follows the lines
            // that did get written.
            waiting_ = "zub6: " + std::to_string(dropped_) + " lines of output dropped (the reader fell behind)\n";
            dropped_ = 0;
        }
        const ssize_t written = ::write(fd_, waiting_.data(), waiting_.size());
        if (written > 0) {
            waiting_.erase(0, static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            readerGone_ = true;  // a closed pipe (SIGPIPE is ignored): nothing more is written
            waiting_.clear();
            dropped_ = 0;
        }
    }
    // The notifier stays on only while something is left, so the loop resumes Drain when the pipe
    // has room again.
    if (writable_) writable_->setEnabled(!readerGone_ && (!waiting_.empty() || dropped_ > 0));
}

}  // namespace zub6
