// The control plane over HTTP/1.1 with JSON bodies, on the Qt HTTP Server module in the module's own
// event loop: health, journal (with waiting for an entry), fault rules, reset, state, options, clock
// and metrics. Loopback by default; any other address needs a bearer token on every request.
#pragma once

#include <QAbstractHttpServer>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "control/ControlPlane.h"
#include "core/Clock.h"
#include "core/ModuleContext.h"
#include "link/LinkController.h"
#include "link/qt/QtPortDriver.h"

namespace zub6::control {

// Largest request body taken; larger ones are answered 413.
inline constexpr qsizetype kMaxBodyBytes = qsizetype{64} * 1024;
// Journal requests waiting at once; one more is answered 503 rather than held.
inline constexpr std::size_t kMaxWaiters = 64;

class ControlServer final : public QAbstractHttpServer {
public:
    ControlServer(ControlPlane& plane, ModuleContext& ctx, LinkController& link, QtPortDriver& driver,
                  SteerableClock& clock);
    ~ControlServer() override;

    // Listens on the address (an IP address) and port. An address other than loopback needs a token.
    // False with the reason when it cannot listen.
    bool Start(const std::string& address, std::uint16_t port, const std::string& token, std::string& error);
    std::uint16_t Port() const;
    // Where to reach it: http://127.0.0.1:5180, an IPv6 address in brackets (http://[::1]:5180).
    std::string Url() const;

    // One answer: status, body and its type.
    struct Answer;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Waiter {
        Waiter(QHttpServerResponder r, QTcpSocket* s) : responder(std::move(r)), socket(s) {}
        QHttpServerResponder responder;
        QPointer<QTcpSocket> socket;
        std::uint64_t id = 0;
        std::uint64_t since = 0;
        std::string mnemonic;
        std::size_t limit = 0;
        QTimer timer;
    };

    bool Authorized(const QHttpServerRequest& request) const;
    Answer Route(const QHttpServerRequest& request, QTcpSocket* socket, bool& answerLater);
    Answer Health() const;
    Answer Journal(const QHttpServerRequest& request, QTcpSocket* socket, bool& answerLater);
    Answer AddFault(const QHttpServerRequest& request);
    Answer Faults() const;
    Answer DeleteFault(const QString& id);
    Answer Reset();
    Answer State();
    Answer PutOptions(const QHttpServerRequest& request);
    Answer PutClock(const QHttpServerRequest& request);
    Answer ClockNow() const;
    Answer Metrics() const;

    static void Send(QHttpServerResponder& responder, const Answer& answer);
    // Answers the waiting journal requests that have an entry now, or whose time is up.
    void WakeWaiters();
    void Finish(std::uint64_t waiter);

    ControlPlane& plane_;
    ModuleContext& ctx_;
    LinkController& link_;
    QtPortDriver& driver_;
    SteerableClock& clock_;
    QByteArray expectedAuthorization_;  // empty: none needed
    std::list<std::unique_ptr<Waiter>> waiters_;
    std::uint64_t lastWaiter_ = 0;
};

}  // namespace zub6::control
