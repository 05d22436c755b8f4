// HTTP/1.1 for the control plane: GNU libmicrohttpd run from the module's Qt event loop (its epoll
// descriptor watched by a socket notifier, its time-outs by a timer), with every bound applied while a
// request is read, not after:
// - connections: at most HttpLimits::connections open, each also holding a place in the module's
//   DescriptorBudget (shared with the POS port); one more is accepted and closed at once; when accepting
//   fails for want of descriptors all the same, accepting pauses instead of trying again at once;
// - a connection without traffic for HttpLimits::idleSeconds is closed;
// - the request line and headers are read into a per-connection memory of fixed size: a request whose
//   headers do not fit is answered 431 by the library and the connection closed;
// - the headers are screened (the token) before a byte of the body is read, and a Content-Length above
//   HttpLimits::bodyBytes is answered 413 without reading the body (then the connection closes, after
//   its client had time to read the answer); a body of unknown length that passes the limit while it
//   is read closes the connection;
// - requests on one connection are answered one after the other in their order: a request answered
//   later (a journal request that waits) holds the ones behind it. While it waits, the client hanging
//   up is noticed at once and the request forgotten.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "link/qt/DescriptorBudget.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace zub6::control {

struct HttpLimits {
    int connections = 128;      // open at once
    unsigned idleSeconds = 30;  // without traffic before the connection is closed
    // The connection's memory for the request line and headers; a little of it goes to the answer's
    // headers, so a request's headers a few hundred bytes short of it may find no room for an answer.
    std::size_t headerBytes = std::size_t{16} * 1024;
    std::size_t bodyBytes = std::size_t{64} * 1024;  // a request's body
};

struct HttpRequest {
    QByteArray method;
    QUrl url;  // from the request target as sent
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (names compared without case), empty when there is none.
    QByteArray Header(const QByteArray& name) const;
};

struct HttpAnswer {
    // Status, body and type, as most answers are given ({status, body, type}); headers are added after.
    HttpAnswer(int code = 200, QByteArray text = {}, QByteArray contentType = "application/json")
        : status(code), body(std::move(text)), type(std::move(contentType)) {}

    int status;
    QByteArray body;
    QByteArray type;
    std::vector<std::pair<QByteArray, QByteArray>> headers;  // besides Content-Type
};

class HttpTransport {
public:
    using Exchange = std::uint64_t;  // a request left to be answered later

    struct Handlers {
        // The headers alone, before any of the body is read: an answer refuses the request.
        std::function<std::optional<HttpAnswer>(const HttpRequest&)> screen;
        // The whole request: its answer, or none to answer it later through Answer(exchange, ...).
        std::function<std::optional<HttpAnswer>(Exchange, const HttpRequest&)> serve;
        // The client of a request left to be answered later has gone: no answer is wanted any more.
        std::function<void(Exchange)> gone;
    };

    HttpTransport(DescriptorBudget& descriptors, HttpLimits limits, Handlers handlers);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Listens on the address and port; false with the reason when it cannot.
    bool Listen(const QHostAddress& address, std::uint16_t port, std::string& error);
    std::uint16_t Port() const { return listener_.isListening() ? listener_.serverPort() : 0; }
    QHostAddress Address() const { return listener_.serverAddress(); }
    // Answers a request left to be answered later; nothing happens when it is no longer waiting.
    void Answer(Exchange exchange, HttpAnswer answer);
    std::size_t OpenConnections() const { return connections_.size(); }

private:
    struct Connection;
    struct Request;
    struct Lingering;
    class Listener final : public QTcpServer {
    public:
        explicit Listener(HttpTransport& owner) : owner_(owner) {}

    protected:
        void incomingConnection(qintptr descriptor) override { owner_.Accept(static_cast<int>(descriptor)); }

    private:
        HttpTransport& owner_;
    };

    friend struct LibraryCallbacks;

    void Accept(int descriptor);
    void Run();
    void ScheduleRun();
    void HungUp();
    void WatchHangUp(const Request& request, bool watch) const;
    // Keeps a closing connection's socket open to drop what its client still sends; false when it cannot.
    bool Linger(int descriptor);
    void EndLinger(int descriptor);

    // From the library's callbacks; true: go on with the connection, false: close it.
    void Connected(MHD_Connection* connection, bool open);
    void TargetRead(MHD_Connection* connection, const char* target);
    bool Handle(MHD_Connection* connection, const char* method, const char* upload, std::size_t* uploadSize,
                void** context);
    bool Screen(MHD_Connection* connection, Request& request);
    bool Serve(MHD_Connection* connection, Request& request);
    void Completed(void** context);

    DescriptorBudget& descriptors_;
    HttpLimits limits_;
    Handlers handlers_;
    Listener listener_{*this};
    QTimer acceptPause_;
    MHD_Daemon* daemon_ = nullptr;
    std::unique_ptr<QSocketNotifier> events_;  // the library's epoll descriptor
    QTimer runTimer_;                          // the library's next time-out
    bool running_ = false;
    bool runAgain_ = false;  // asked for while running
    bool stopping_ = false;
    // Hang-ups of the clients whose requests wait: an epoll set of their sockets, for peer closes only.
    int hangUps_ = -1;
    std::unique_ptr<QSocketNotifier> hangUpEvents_;
    std::map<MHD_Connection*, std::unique_ptr<Connection>> connections_;
    std::map<Exchange, Request*> waiting_;
    std::map<int, std::unique_ptr<Lingering>> lingering_;
    Exchange lastExchange_ = 0;
    bool adding_ = false;  // within MHD_add_connection
    std::set<MHD_Connection*> addedNow_;
};

}  // namespace zub6::control
