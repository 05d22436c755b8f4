/*
 * Implements a blocking POS client over a Qt device. Commands are framed by the link-layer
 * functions, with optional forced check digits, then written and flushed. Replies accumulate in
 * buffer_ until CompleteReplyLength sees a whole one, which ParseReply splits and checks. On TCP,
 * a reply that starts with a length field and the marker is delimited by that length, and anything
 * else ends at the first CR; on the serial line, replies always end at CR. Bytes past one reply
 * stay in buffer_ for the next ReadReply call.
 */
#include "pos/PosClient.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTcpSocket>

#include "link/CheckValue.h"
#include "link/Framing.h"

namespace zub6::pos {
namespace {

// The first three bytes of kTcpMarker, which follow the two-byte length at offset 2 of a framed
// TCP message.
constexpr std::string_view kMarker(kTcpMarker, 3);

// Splits a whole reply (text, check, CR after an optional TCP header) and verifies its check value.
Outcome ParseReply(std::string raw, bool tcp) {
    Outcome out;
    Reply& reply = out.reply;
    std::size_t header = 0;
    // The mode byte sits at offset 5. The header before the text is 12 bytes in mode 1, where
    // bytes 8 to 11 are the tag, and 8 bytes otherwise; a missing mode byte is recorded as -1.
    if (tcp && raw.size() >= 5 && raw.compare(2, 3, kMarker) == 0) {
        reply.framed = true;
        reply.mode = raw.size() > 5 ? static_cast<unsigned char>(raw[5]) : -1;
        header = reply.mode == 1 ? 12 : 8;
        if (reply.mode == 1 && raw.size() >= 12) reply.tag = raw.substr(8, 4);
    }
    reply.raw = std::move(raw);
    const std::string& bytes = reply.raw;
    // There must be room for the header, the check digits and the CR. A reply that is too short or
    // not ended by CR gives BadReply, with raw still kept.
    if (bytes.size() < header + kCheckDigits + 1 || bytes.back() != '\r') {
        out.status = Status::BadReply;
        out.error = "reply too short or not ended by CR";
        return out;
    }
    // The text lies between the header and the check digits: a bare 10-byte reply with four check
    // digits has text at bytes 0 to 4, the check at 5 to 8 and the CR at 9.
    const std::size_t textEnd = bytes.size() - kCheckDigits - 1;
    reply.text = bytes.substr(header, textEnd - header);
    reply.check = bytes.substr(textEnd, kCheckDigits);
    const auto received = ReadCheckValue(reply.check);
    const std::uint16_t computed = ComputeCheckValue(reply.text);
    // On a mismatch the reply stays filled in, so callers can show what arrived.
    if (!received || *received != computed) {
        out.status = Status::BadReply;
        out.error =
            "reply check value " + reply.check + " does not match its text (" + FormatCheckValue(computed) + ")";
    }
    return out;
}

std::string WithCheck(std::string framed, std::optional<std::string_view> check) {
    // The framing functions end in check digits and CR: replace the digits.
    if (check && framed.size() >= kCheckDigits + 1) {
        framed.replace(framed.size() - kCheckDigits - 1, kCheckDigits, *check);
    }
    return framed;
}

}  // namespace

std::string FrameTcpCommand(std::string_view text, int mode, std::string_view tag,
                            std::optional<std::string_view> check) {
    return WithCheck(FrameTcpRequest(text, mode, tag), check);
}

std::string FrameSerialCommand(std::string_view text, std::optional<std::string_view> check) {
    return WithCheck(FrameSerialRequest(text), check);
}

std::string HexBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!out.empty()) out.push_back(' ');
        // High nibble, then low nibble: 0xED gives "ED".
        out += {kDigits[b >> 4], kDigits[b & 0x0F]};
    }
    return out;
}

PosClient::PosClient(std::unique_ptr<QIODevice> device, bool tcp, int mode, std::string tag)
    : device_(std::move(device)), tcp_(tcp), mode_(mode), tag_(std::move(tag)) {}

PosClient::~PosClient() = default;

std::unique_ptr<PosClient> PosClient::ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs,
                                                 std::string& error, int mode, std::string tag) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QString::fromStdString(host), port);
    // On failure the socket is freed with its unique_ptr, and error carries Qt's reason.
    if (!socket->waitForConnected(timeoutMs)) {
        error = "cannot connect to " + host + ":" + std::to_string(port) + ": " + socket->errorString().toStdString();
        return nullptr;
    }
    // LowDelayOption disables Nagle's algorithm, so short commands go out at once.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return std::unique_ptr<PosClient>(new PosClient(std::move(socket), true, mode, std::move(tag)));
}

std::unique_ptr<PosClient> PosClient::OpenSerial(const std::string& device, int baud, std::string& error) {
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(QString::fromStdString(device));
    port->setBaudRate(baud);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        error = "cannot open " + device + ": " + port->errorString().toStdString();
        return nullptr;
    }
    // Serial clients ignore mode and tag; their replies are always read up to CR.
    return std::unique_ptr<PosClient>(new PosClient(std::move(port), false, 0, {}));
}

bool PosClient::SendRaw(std::string_view bytes) {
    if (!device_->isOpen()) return false;
    // A short write counts as failure. Then the loop waits until Qt has flushed everything, up to
    // 5000 ms for each wait.
    if (device_->write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        return false;
    }
    while (device_->bytesToWrite() > 0) {
        if (!device_->waitForBytesWritten(5000)) return false;
    }
    return true;
}

bool PosClient::SendCommand(std::string_view text, std::optional<std::string_view> check) {
    return SendRaw(tcp_ ? FrameTcpCommand(text, mode_, tag_, check) : FrameSerialCommand(text, check));
}

std::size_t PosClient::CompleteReplyLength() const {
    if (tcp_) {
        if (buffer_.size() < 5) return 0;
        if (buffer_.compare(2, 3, kMarker) == 0) {
            // The length field is big-endian and counts the bytes after itself, so the whole
            // message is 2 plus that length: bytes 00 0A give 12.
            const std::size_t length = 2 + (static_cast<std::size_t>(static_cast<unsigned char>(buffer_[0])) << 8) +
                                       static_cast<unsigned char>(buffer_[1]);
            return buffer_.size() >= length ? length : 0;
        }
    }
    // Bare TCP replies and serial replies end at the first CR.
    const std::size_t cr = buffer_.find('\r');
    return cr == std::string::npos ? 0 : cr + 1;
}

Outcome PosClient::ReadReply(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The buffer is checked before any wait, so a reply left over from an earlier read returns
        // at once.
        if (const std::size_t length = CompleteReplyLength()) {
            std::string raw = buffer_.substr(0, length);
            buffer_.erase(0, length);
            return ParseReply(std::move(raw), tcp_);
        }
        const qint64 left = timeoutMs - clock.elapsed();
        Outcome out;
        if (left <= 0) {
            out.status = Status::Timeout;
            out.error = "no whole reply within " + std::to_string(timeoutMs) + " ms";
            return out;
        }
        // Waits only when nothing is pending. A wait that ends without data is retried until the
        // time runs out, unless the device has closed, the socket has left the connected state, or
        // the serial port reports an error other than a timeout.
        if (device_->bytesAvailable() == 0 && !device_->waitForReadyRead(static_cast<int>(left))) {
            const auto* socket = dynamic_cast<const QAbstractSocket*>(device_.get());
            const auto* serial = dynamic_cast<const QSerialPort*>(device_.get());
            const bool serialFailed = serial != nullptr && serial->error() != QSerialPort::NoError &&
                                      serial->error() != QSerialPort::TimeoutError;
            if (!device_->isOpen() || serialFailed ||
                (socket != nullptr && socket->state() != QAbstractSocket::ConnectedState)) {
                out.status = Status::TransportError;
                out.error = "the connection closed before a whole reply arrived";
                return out;
            }
            continue;  // the time left is checked above
        }
        const QByteArray bytes = device_->readAll();
        buffer_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
}

Outcome PosClient::Transact(std::string_view text, int timeoutMs) {
    // A send failure is a transport error, and no read is attempted.
    if (!SendCommand(text)) {
        Outcome out;
        out.status = Status::TransportError;
        out.error = "sending failed: " + device_->errorString().toStdString();
        return out;
    }
    return ReadReply(timeoutMs);
}

void PosClient::Close() {
    // Sockets are aborted, dropping the connection without waiting for pending writes; other
    // devices are closed.
    if (auto* socket = dynamic_cast<QAbstractSocket*>(device_.get())) {
        socket->abort();
    } else {
        device_->close();
    }
}

}  // namespace zub6::pos
