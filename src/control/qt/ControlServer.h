// The control plane's endpoints over HTTP/1.1 with JSON bodies, in the module's own event loop: health,
// journal (with waiting for an entry), fault rules, reset, state, settings, options, clock, metrics and the
// API's OpenAPI description, as a table of method and path to handler. The transport (HttpTransport)
// carries the bounds on connections and requests. Loopback by default; any other address needs a bearer
// token on every request.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/ControlPlane.h"
#include "control/JournalQuery.h"
#include "control/qt/HttpTransport.h"
#include "core/Clock.h"
#include "core/ModuleContext.h"
#include "link/LinkController.h"
#include "link/qt/QtPortDriver.h"
#include "ui/OptionChoices.h"

namespace zub6::control {

// Journal requests waiting at once; one more is answered 503 rather than held.
inline constexpr std::size_t kMaxWaiters = 64;
// Largest journal answer built; a request whose answer would be larger is answered 400, naming `limit`.
inline constexpr qsizetype kMaxJournalAnswerBytes = qsizetype{4} << 20;

class ControlServer final {
public:
    // startOptions: the unstored options as the start flags set them (UnstoredAtStart), for POST /reset.
    ControlServer(ControlPlane& plane, ModuleContext& ctx, LinkController& link, QtPortDriver& driver,
                  SteerableClock& clock, OptionChoices startOptions, HttpLimits limits = {});
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Listens on the address (an IP address) and port. An address other than loopback needs a token.
    // False with the reason when it cannot listen.
    bool Start(const std::string& address, std::uint16_t port, const std::string& token, std::string& error);
    std::uint16_t Port() const { return transport_.Port(); }
    // Where to reach it: http://127.0.0.1:5180, an IPv6 address in brackets (http://[::1]:5180).
    std::string Url() const;

    // One answer: status, body and its type.
    using Answer = HttpAnswer;

private:
    using Exchange = HttpTransport::Exchange;
    struct Call;
    struct Route;
    struct Waiter {
        JournalQuery query;
        QTimer timer;
    };

    static const std::vector<Route>& Routes();
    // Before any of the body is read: the token.
    std::optional<Answer> Screen(const HttpRequest& request) const;
    bool Authorized(const QByteArray& authorization) const;
    // The answer, or none while a journal request waits.
    std::optional<Answer> Serve(Exchange exchange, const HttpRequest& request);

    Answer Health() const;
    std::optional<Answer> Journal(const HttpRequest& request, Exchange exchange);
    Answer JournalAnswer(const JournalQuery& query) const;
    Answer JournalCount(const HttpRequest& request) const;
    Answer AddFault(const HttpRequest& request);
    Answer Faults() const;
    Answer PutSeed(const HttpRequest& request);
    Answer DeleteFault(const QString& id);
    Answer Reset(const HttpRequest& request);
    Answer State();
    Answer PatchSettings(const HttpRequest& request);
    Answer SettingsFile(const QString& name);
    Answer PutOptions(const HttpRequest& request);
    Answer PutClock(const HttpRequest& request);
    Answer AdvanceClock(const HttpRequest& request);
    Answer ClockNow() const;
    Answer Metrics() const;
    Answer TakeLinkDown(const HttpRequest& request);

    // Answers the waiting journal requests the new entry is for: each waiter is checked against the new
    // entry alone (it had none when it began to wait), so the cost does not grow with the journal.
    void WakeWaiters(const JournalEntry& entry);
    void Finish(Exchange waiter);

    ControlPlane& plane_;
    ModuleContext& ctx_;
    LinkController& link_;
    QtPortDriver& driver_;
    SteerableClock& clock_;
    OptionChoices startOptions_;
    QByteArray token_;  // empty: none needed
    QObject context_;   // owns the waiters' signal connections
    std::map<Exchange, std::unique_ptr<Waiter>> waiters_;
    HttpTransport transport_;
};

}  // namespace zub6::control
