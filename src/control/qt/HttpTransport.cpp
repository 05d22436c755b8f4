#include "control/qt/HttpTransport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <microhttpd.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zub6::control {

namespace {

// How long accepting pauses when the process is out of file descriptors all the same.
constexpr int kAcceptPauseMs = 250;
// How long, and how many bytes, a closed connection's client may go on sending before the reset.
constexpr int kLingerMs = 2000;
constexpr std::size_t kLingerBytes = std::size_t{1} << 20;

bool BytesWaiting(int descriptor) {
    int waiting = 0;
    return ::ioctl(descriptor, FIONREAD, &waiting) == 0 && waiting > 0;
}

}  // namespace

struct HttpTransport::Connection {
    int descriptor = -1;
    std::string target;        // the request target of the request being read, as sent
    bool bodyRefused = false;  // answered before its body was read: the client may still be sending it
};

// A closed connection whose client may still be sending: its bytes are read and dropped for a while
// before the socket is closed, because closing a socket with bytes unread resets the connection, and a
// client that is still sending would lose the answer it has not read yet.
struct HttpTransport::Lingering {
    int descriptor = -1;
    std::size_t drained = 0;
    std::unique_ptr<QSocketNotifier> readable;
    QTimer deadline;
};

struct HttpTransport::Request {
    enum class Stage { Body, Waiting, Answered, Gone };
    HttpRequest request;
    Stage stage = Stage::Body;
    Exchange exchange = 0;
    MHD_Connection* connection = nullptr;
    int descriptor = -1;
    HttpAnswer answer;
};

// The library calls C functions; these pass each call on to its transport.
struct LibraryCallbacks {
    static MHD_Result Request(void* self, MHD_Connection* connection, const char* /*url*/, const char* method,
                              const char* /*version*/, const char* upload, std::size_t* uploadSize, void** context) {
        return static_cast<HttpTransport*>(self)->Handle(connection, method, upload, uploadSize, context) ? MHD_YES
                                                                                                          : MHD_NO;
    }
    static void* Target(void* self, const char* target, MHD_Connection* connection) {
        static_cast<HttpTransport*>(self)->TargetRead(connection, target);
        return nullptr;
    }
    static void Completed(void* self, MHD_Connection* /*connection*/, void** context,
                          MHD_RequestTerminationCode /*why*/) {
        static_cast<HttpTransport*>(self)->Completed(context);
    }
    static void Connection(void* self, MHD_Connection* connection, void** /*context*/,
                           MHD_ConnectionNotificationCode what) {
        static_cast<HttpTransport*>(self)->Connected(connection, what == MHD_CONNECTION_NOTIFY_STARTED);
    }
    static MHD_Result Header(void* headers, MHD_ValueKind /*kind*/, const char* name, const char* value) {
        static_cast<std::vector<std::pair<QByteArray, QByteArray>>*>(headers)->emplace_back(name, value ? value : "");
        return MHD_YES;
    }
};

namespace {

HttpAnswer Refusal(int status, const QString& text) {
    return {status, QJsonDocument(QJsonObject{{"error", text}}).toJson(QJsonDocument::Compact), "application/json"};
}

bool Queue(MHD_Connection* connection, const HttpAnswer& answer) {
    MHD_Response* response =
        MHD_create_response_from_buffer(static_cast<std::size_t>(answer.body.size()),
                                        const_cast<char*>(answer.body.constData()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return false;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.type.constData());
    // Every answer is what its type says: a browser never guesses another type from the bytes.
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : answer.headers)
        MHD_add_response_header(response, name.constData(), value.constData());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

}  // namespace

QByteArray HttpRequest::Header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

HttpTransport::HttpTransport(DescriptorBudget& descriptors, HttpLimits limits, Handlers handlers)
    : descriptors_(descriptors), limits_(limits), handlers_(std::move(handlers)) {
    acceptPause_.setSingleShot(true);
    acceptPause_.setInterval(kAcceptPauseMs);
    QObject::connect(&acceptPause_, &QTimer::timeout, &listener_, [this] { listener_.resumeAccepting(); });
    // Qt has paused accepting; trying again at once would only fail again, in a busy loop.
    QObject::connect(&listener_, &QTcpServer::acceptError, &listener_,
                     [this](QAbstractSocket::SocketError) { acceptPause_.start(); });
    runTimer_.setSingleShot(true);
    QObject::connect(&runTimer_, &QTimer::timeout, &listener_, [this] { Run(); });
}

HttpTransport::~HttpTransport() {
    stopping_ = true;
    events_.reset();
    hangUpEvents_.reset();
    listener_.close();
    if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
    if (hangUps_ >= 0) ::close(hangUps_);
    for (const auto& [descriptor, lingering] : lingering_) ::close(descriptor);
}

bool HttpTransport::Listen(const QHostAddress& address, std::uint16_t port, std::string& error) {
    if (!listener_.listen(address, port)) {
        error = "cannot listen on " + address.toString().toStdString() + " port " + std::to_string(port) + ": " +
                listener_.errorString().toStdString();
        return false;
    }
    const std::size_t memory = limits_.headerBytes;
    daemon_ =
        MHD_start_daemon(MHD_USE_EPOLL | MHD_USE_NO_LISTEN_SOCKET | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
                         &LibraryCallbacks::Request, this, MHD_OPTION_CONNECTION_LIMIT,
                         static_cast<unsigned>(limits_.connections), MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleSeconds,
                         MHD_OPTION_CONNECTION_MEMORY_LIMIT, memory, MHD_OPTION_URI_LOG_CALLBACK,
                         &LibraryCallbacks::Target, this, MHD_OPTION_NOTIFY_COMPLETED, &LibraryCallbacks::Completed,
                         this, MHD_OPTION_NOTIFY_CONNECTION, &LibraryCallbacks::Connection, this, MHD_OPTION_END);
    const MHD_DaemonInfo* info = daemon_ == nullptr ? nullptr : MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
    hangUps_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (info == nullptr || hangUps_ < 0) {
        error = "cannot start the HTTP server";
        listener_.close();
        return false;
    }
    events_ = std::make_unique<QSocketNotifier>(info->epoll_fd, QSocketNotifier::Read);
    QObject::connect(events_.get(), &QSocketNotifier::activated, &listener_, [this] { Run(); });
    hangUpEvents_ = std::make_unique<QSocketNotifier>(hangUps_, QSocketNotifier::Read);
    QObject::connect(hangUpEvents_.get(), &QSocketNotifier::activated, &listener_, [this] { HungUp(); });
    // The listener and the library's descriptors are open now: the room left for connections is known.
    descriptors_.Count();
    return true;
}

void HttpTransport::Accept(int descriptor) {
    if (connections_.size() + lingering_.size() >= static_cast<std::size_t>(limits_.connections) ||
        !descriptors_.Take()) {
        ::close(descriptor);
        return;
    }
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
        ::close(descriptor);
        descriptors_.Give();
        return;
    }
    adding_ = true;
    addedNow_.clear();
    // The library closes the socket itself when it cannot take it.
    const MHD_Result added = MHD_add_connection(daemon_, descriptor, reinterpret_cast<sockaddr*>(&peer), size);
    adding_ = false;
    if (added != MHD_YES) {
        if (addedNow_.empty()) descriptors_.Give();
        for (MHD_Connection* connection : addedNow_)
            if (connections_.erase(connection) > 0) descriptors_.Give();
    }
    ScheduleRun();
}

void HttpTransport::Connected(MHD_Connection* connection, bool open) {
    if (!open) {
        const auto it = connections_.find(connection);
        if (it == connections_.end()) return;
        const Connection& closed = *it->second;
        // The connection's place in the descriptor budget passes to the lingering copy, if there is one.
        const bool lingers = !stopping_ && closed.descriptor >= 0 &&
                             (closed.bodyRefused || BytesWaiting(closed.descriptor)) && Linger(closed.descriptor);
        connections_.erase(it);
        if (!lingers) descriptors_.Give();
        return;
    }
    auto record = std::make_unique<Connection>();
    if (const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
        record->descriptor = info->connect_fd;
    connections_[connection] = std::move(record);
    if (adding_) addedNow_.insert(connection);
}

bool HttpTransport::Linger(int descriptor) {
    auto lingering = std::make_unique<Lingering>();
    // A copy of its own: the library closes the connection's descriptor when it is done with it.
    lingering->descriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (lingering->descriptor < 0) return false;
    ::shutdown(lingering->descriptor, SHUT_WR);  // the answer is all there is
    const int copy = lingering->descriptor;
    lingering->readable = std::make_unique<QSocketNotifier>(copy, QSocketNotifier::Read);
    QObject::connect(lingering->readable.get(), &QSocketNotifier::activated, &listener_, [this, copy] {
        const auto it = lingering_.find(copy);
        if (it == lingering_.end()) return;
        char bytes[16384];
        const ssize_t n = ::recv(copy, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) it->second->drained += static_cast<std::size_t>(n);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || it->second->drained > kLingerBytes)
            EndLinger(copy);
    });
    lingering->deadline.setSingleShot(true);
    QObject::connect(&lingering->deadline, &QTimer::timeout, &listener_, [this, copy] { EndLinger(copy); });
    lingering->deadline.start(kLingerMs);
    lingering_[copy] = std::move(lingering);
    return true;
}

void HttpTransport::EndLinger(int descriptor) {
    const auto it = lingering_.find(descriptor);
    if (it == lingering_.end()) return;
    // Freed from the event loop: this may run within the signal of its own notifier or timer.
    std::shared_ptr<Lingering> ended(std::move(it->second));
    lingering_.erase(it);
    ended->readable->setEnabled(false);
    ::close(ended->descriptor);
    descriptors_.Give();
    QMetaObject::invokeMethod(
        &listener_, [ended] {}, Qt::QueuedConnection);
}

void HttpTransport::TargetRead(MHD_Connection* connection, const char* target) {
    if (const auto it = connections_.find(connection); it != connections_.end()) it->second->target = target;
}

void HttpTransport::ScheduleRun() {
    if (running_)
        runAgain_ = true;
    else
        runTimer_.start(0);
}

void HttpTransport::Run() {
    // Not again from within a callback of the library (a message box's event loop, say).
    if (running_ || daemon_ == nullptr) return;
    running_ = true;
    runAgain_ = false;
    events_->setEnabled(false);
    runTimer_.stop();
    MHD_run(daemon_);
    events_->setEnabled(true);
    running_ = false;
    MHD_UNSIGNED_LONG_LONG timeout = 0;
    if (runAgain_) {
        runTimer_.start(0);
    } else if (MHD_get_timeout(daemon_, &timeout) == MHD_YES) {
        runTimer_.start(static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(timeout, 60'000)));
    }
}

bool HttpTransport::Handle(MHD_Connection* connection, const char* method, const char* upload, std::size_t* uploadSize,
                           void** context) {
    auto* request = static_cast<Request*>(*context);
    if (request == nullptr) {  // the headers are in, nothing of the body yet
        auto fresh = std::make_unique<Request>();
        fresh->connection = connection;
        fresh->request.method = method;
        if (const auto it = connections_.find(connection); it != connections_.end()) {
            fresh->request.url = QUrl(QString::fromLatin1(it->second->target));
            fresh->descriptor = it->second->descriptor;
        }
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &LibraryCallbacks::Header, &fresh->request.headers);
        request = fresh.release();  // the library keeps it for the request; Completed() takes it back
        *context = request;
        return Screen(connection, *request);
    }
    switch (request->stage) {
        case Request::Stage::Body:
            if (*uploadSize == 0) return Serve(connection, *request);
            // A body without a length (chunked) past the limit: the library cannot answer in the middle
            // of a body, so the connection closes.
            if (static_cast<std::size_t>(request->request.body.size()) + *uploadSize > limits_.bodyBytes) return false;
            request->request.body.append(upload, static_cast<qsizetype>(*uploadSize));
            *uploadSize = 0;
            return true;
        case Request::Stage::Answered:
            return Queue(connection, request->answer);
        case Request::Stage::Waiting:
            return true;
        case Request::Stage::Gone:
            break;
    }
    return false;
}

bool HttpTransport::Screen(MHD_Connection* connection, Request& request) {
    // A refusal from here on is answered before the body is read, and the library closes the
    // connection after it.
    const QByteArray length = request.request.Header("Content-Length");
    if (const auto it = connections_.find(connection); it != connections_.end()) {
        it->second->bodyRefused =
            (!length.isEmpty() && length != "0") || !request.request.Header("Transfer-Encoding").isEmpty();
    }
    int lengths = 0;
    for (const auto& [name, value] : request.request.headers)
        lengths += name.compare("Content-Length", Qt::CaseInsensitive) == 0 ? 1 : 0;
    if (lengths > 1) return Queue(connection, Refusal(400, "Content-Length: given more than once"));
    if (handlers_.screen) {
        if (const auto refusal = handlers_.screen(request.request)) return Queue(connection, *refusal);
    }
    bool number = false;
    if (!length.isEmpty() && (length.toULongLong(&number) > limits_.bodyBytes || !number))
        return Queue(connection, Refusal(413, "body: larger than " + QString::number(limits_.bodyBytes) + " bytes"));
    if (const auto it = connections_.find(connection); it != connections_.end()) it->second->bodyRefused = false;
    return true;
}

bool HttpTransport::Serve(MHD_Connection* connection, Request& request) {
    request.exchange = ++lastExchange_;
    if (auto answer = handlers_.serve(request.exchange, request.request)) return Queue(connection, *answer);
    // Answered later: the connection reads nothing more meanwhile, so requests behind it wait their turn.
    request.stage = Request::Stage::Waiting;
    waiting_[request.exchange] = &request;
    MHD_suspend_connection(connection);
    WatchHangUp(request, true);
    return true;
}

void HttpTransport::Answer(Exchange exchange, HttpAnswer answer) {
    const auto it = waiting_.find(exchange);
    if (it == waiting_.end()) return;
    Request& request = *it->second;
    waiting_.erase(it);
    WatchHangUp(request, false);
    request.answer = std::move(answer);
    request.stage = Request::Stage::Answered;
    MHD_resume_connection(request.connection);
    ScheduleRun();
}

// The library does not watch a connection whose request waits, so a client that hangs up meanwhile is
// seen here: its socket in an epoll set of its own, for the peer's close alone (not for bytes that
// arrive, such as a request pipelined behind the waiting one).
void HttpTransport::WatchHangUp(const Request& request, bool watch) const {
    if (request.descriptor < 0) return;
    epoll_event event{};
    event.events = EPOLLRDHUP;
    event.data.u64 = request.exchange;
    ::epoll_ctl(hangUps_, watch ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, request.descriptor, &event);
}

void HttpTransport::HungUp() {
    epoll_event events[64];
    const int count = ::epoll_wait(hangUps_, events, 64, 0);
    for (int i = 0; i < count; ++i) {
        const auto it = waiting_.find(events[i].data.u64);
        if (it == waiting_.end()) continue;
        Request& request = *it->second;
        waiting_.erase(it);
        WatchHangUp(request, false);
        request.stage = Request::Stage::Gone;
        if (handlers_.gone) handlers_.gone(request.exchange);
        // Resumed only to be closed: the library frees the connection and its place.
        MHD_resume_connection(request.connection);
        ScheduleRun();
    }
}

void HttpTransport::Completed(void** context) {
    const std::unique_ptr<Request> request(static_cast<Request*>(*context));
    *context = nullptr;
    if (!request) return;
    if (request->stage == Request::Stage::Waiting) {
        waiting_.erase(request->exchange);
        if (!stopping_ && handlers_.gone) handlers_.gone(request->exchange);
    }
}

}  // namespace zub6::control
