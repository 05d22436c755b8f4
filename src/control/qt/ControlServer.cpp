/*
 * Answers control-plane HTTP requests through HttpTransport, which calls Screen on the headers,
 * then Serve on the whole request, and reports each exchange that ends. Screen lets console files
 * through and otherwise demands the bearer token that Start stores. Serve answers console files
 * first, then walks the static Routes table. It runs the first route whose path and method both
 * match and gathers the methods of the others for a 405. A journal request may return no answer
 * and wait in waiters_, which the plane's journal listener and the transport's end callback both
 * change.
 */
#include "control/qt/ControlServer.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QUrl>

#include "control/ConsoleFiles.h"
#include "control/qt/ControlAnswers.h"
#include "control/qt/JsonViews.h"
#include "control/qt/OpenApiDocument.h"
#include "core/DateTime.h"
#include "core/ReadFailure.h"
#include "core/Version.h"

namespace zub6::control {

// What a handler is given: the request, its exchange (to answer it later) and, for a path that ends in
// '/', the rest of the request's path.
struct ControlServer::Call {
    // This is a reference: a Call is built on the spot in Serve and must not outlive the handler
    // call.
    const HttpRequest& request;
    Exchange exchange;
    // The argument is empty for exact paths; for "/settings/ZUB6.INI" under "/settings/" it is
    // "ZUB6.INI".
    QString argument;
};

struct ControlServer::Route {
    const char* method;
    const char* path;
    // This is a plain function pointer, so every table entry is a captureless lambda that reaches
    // the server through its first argument.
    std::optional<Answer> (*serve)(ControlServer& server, const Call& call);
};

namespace {

// Only known methods are named back; any other byte string becomes "this method", so the request's
// own bytes never reach the answer.
QString MethodName(const QByteArray& method) {
    for (const char* known : {"GET", "PUT", "DELETE", "POST", "HEAD", "OPTIONS", "PATCH"})
        if (method == known) return known;
    return "this method";
}

// Comparing the whole length whatever differs, so the answer's time says nothing about the token.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
    // A length mismatch returns at once. For equal lengths every byte pair is XORed into one
    // accumulator, and only its final value decides.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The console's files, for GET (and HEAD) alone.
const EmbeddedFile* ConsoleFileFor(const HttpRequest& request) {
    // Other methods on a console path get no file here; Serve then answers them 405.
    if (request.method != "GET" && request.method != "HEAD") return nullptr;
    return ConsoleFileAt(request.url.path().toStdString());
}

// A compiled-in file as it is kept in the tree.
ControlServer::Answer FileAnswer(const EmbeddedFile& file) {
    // The QByteArray constructor copies the bytes, so the answer owns its body.
    return {Status::Ok, QByteArray(file.body.data(), static_cast<qsizetype>(file.body.size())),
            QByteArray(file.type.data(), static_cast<qsizetype>(file.type.size()))};
}

// The page runs only its own script and style and talks only to this server; it is never framed.
ControlServer::Answer ConsoleAnswer(const EmbeddedFile& file) {
    ControlServer::Answer answer = FileAnswer(file);
    answer.headers = {
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
         "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-cache"},
    };
    return answer;
}

}  // namespace

// The transport gets three callbacks: Screen on headers, Serve on the full request, and one that
// removes an ended exchange from waiters_.
ControlServer::ControlServer(ControlPlane& plane, ModuleContext& ctx, LinkController& link, QtPortDriver& driver,
                             SteerableClock& clock, OptionChoices startOptions, HttpLimits limits)
    : plane_(plane),
      ctx_(ctx),
      link_(link),
      driver_(driver),
      clock_(clock),
      startOptions_(startOptions),
      transport_(driver.Descriptors(), limits,
                 {[this](const HttpRequest& request) { return Screen(request); },
                  [this](Exchange exchange, const HttpRequest& request) { return Serve(exchange, request); },
                  [this](Exchange exchange) { waiters_.erase(exchange); }}) {
    plane_.SetJournalListener([this](const JournalEntry& entry) { WakeWaiters(entry); });
}

// The listener is cleared so the plane no longer calls WakeWaiters on this server once it is
// destroyed.
ControlServer::~ControlServer() { plane_.SetJournalListener({}); }

bool ControlServer::Start(const std::string& address, std::uint16_t port, const std::string& token,
                          std::string& error) {
    QHostAddress host;
    if (!host.setAddress(QString::fromStdString(address))) {
        error = "not an IP address: " + address;
        return false;
    }
    // With no token Screen lets every request through, so only a loopback address may go without
    // one.
    if (!host.isLoopback() && token.empty()) {
        error = "the control plane on " + address + " needs --control-token (only loopback goes without)";
        return false;
    }
    // The token is stored before listening, so the first request is already screened against it.
    token_ = QByteArray::fromStdString(token);
    return transport_.Listen(host, port, error);
}

std::optional<ControlServer::Answer> ControlServer::Screen(const HttpRequest& request) const {
    // The console's files hold no data, so the page loads without the token and asks for it.
    if (ConsoleFileFor(request) != nullptr) return std::nullopt;
    if (token_.isEmpty() || Authorized(request.Header("Authorization"))) return std::nullopt;
    return Error(Status::Unauthorized, "a bearer token is needed: Authorization: Bearer <token>");
}

// "Bearer TOKEN": the scheme in any case, as for every HTTP authentication scheme, then blanks.
bool ControlServer::Authorized(const QByteArray& authorization) const {
    // For "bearer  abc" the first blank is at 6. "bearer" matches "Bearer" without regard to case,
    // and "  abc" trims to "abc". A header with no blank, including an absent one, is refused.
    const qsizetype blank = authorization.indexOf(' ');
    if (blank < 0 || authorization.left(blank).compare("Bearer", Qt::CaseInsensitive) != 0) return false;
    return SameBytes(authorization.mid(blank).trimmed(), token_);
}

std::string ControlServer::Url() const {
    // Port 0 means nothing is listening, which is answered with an empty string.
    if (transport_.Port() == 0) return {};
    QUrl url;
    url.setScheme("http");
    url.setHost(transport_.Address().toString());
    url.setPort(transport_.Port());
    return url.toString().toStdString();
}

// The table is built once on first use and is shared by every server. DELETE /faults/seed finds
// the PUT route first and notes PUT as allowed, then matches DELETE /faults/ and deletes a fault
// with id "seed".
const std::vector<ControlServer::Route>& ControlServer::Routes() {
    // For each path its methods in the order a 405 answer names them. A path ending in '/' takes the
    // rest of the request's path as the handler's argument.
    static const std::vector<Route> routes = {
        {"GET", "/health", [](ControlServer& s, const Call&) -> std::optional<Answer> { return s.Health(); }},
        {"GET", "/journal",
         [](ControlServer& s, const Call& c) -> std::optional<Answer> { return s.Journal(c.request, c.exchange); }},
        {"GET", "/journal/count",
         [](ControlServer& s, const Call& c) -> std::optional<Answer> { return s.JournalCount(c.request); }},
        {"DELETE", "/journal",
         [](ControlServer& s, const Call&) -> std::optional<Answer> {
             s.plane_.journal.Clear();
             return Json({{"cleared", true}});
         }},
        {"GET", "/faults", [](ControlServer& s, const Call&) -> std::optional<Answer> { return s.Faults(); }},
        {"POST", "/faults",
         [](ControlServer& s, const Call& c) -> std::optional<Answer> { return s.AddFault(c.request); }},
        {"DELETE", "/faults",
         [](ControlServer& s, const Call&) -> std::optional<Answer> {
             // The count is taken before Clear, so the answer gives how many rules were removed.
             const auto count = static_cast<qint64>(s.plane_.faults.All().size());
             s.plane_.faults.Clear();
             return Json({{"deleted", count}});
         }},
        {"PUT", "/faults/seed",
         [](ControlServer& s, const Call& c) -> std::optional<Answer> { return s.PutSeed(c.request); }},
        {"DELETE", "/faults/",
         [](ControlServer& s, const Call& c) -> std::optional<Answer> { return s.DeleteFault(c.argument); }},
        {"POST", "/reset", [](ControlServer& s, const Call& c) -> std::optional<Answer> { return s.Reset(c.request); }},
        {"GET", "/state", [](ControlServer& s, const Call&) -> std::optional<Answer> { return s.State(); }},
        {"PATCH", "/settings",
         [](ControlServer& s, const Call& c) -> std::optional<Answer> { return s.PatchSettings(c.request); }},
        {"GET", "/settings/",
         [](ControlServer& s, const Call& c) -> std::optional<Answer> { return s.SettingsFile(c.argument); }},
        {"GET", "/options",
         [](ControlServer& s, const Call&) -> std::optional<Answer> { return Json(OptionsJson(s.ctx_.panel)); }},
        {"PUT", "/options",
         [](ControlServer& s, const Call& c) -> std::optional<Answer> { return s.PutOptions(c.request); }},
        {"GET", "/clock", [](ControlServer& s, const Call&) -> std::optional<Answer> { return s.ClockNow(); }},
        {"PUT", "/clock",
         [](ControlServer& s, const Call& c) -> std::optional<Answer> { return s.PutClock(c.request); }},
        {"DELETE", "/clock",
         [](ControlServer& s, const Call&) -> std::optional<Answer> {
             // The clock is reset first, so the answer shows it as it then stands.
             s.clock_.Reset();
             return s.ClockNow();
         }},
        {"POST", "/clock/advance",
         [](ControlServer& s, const Call& c) -> std::optional<Answer> { return s.AdvanceClock(c.request); }},
        {"GET", "/metrics", [](ControlServer& s, const Call&) -> std::optional<Answer> { return s.Metrics(); }},
        {"GET", "/openapi.json",
         [](ControlServer&, const Call&) -> std::optional<Answer> { return FileAnswer(OpenApiFiles().front()); }},
        {"POST", "/link",
         [](ControlServer& s, const Call& c) -> std::optional<Answer> { return s.TakeLinkDown(c.request); }},
        {"DELETE", "/connections",
         [](ControlServer& s, const Call&) -> std::optional<Answer> {
             return Json({{"closed", static_cast<qint64>(s.driver_.EndConnections(OpenConnections::Close))}});
         }},
    };
    return routes;
}

std::optional<ControlServer::Answer> ControlServer::Serve(Exchange exchange, const HttpRequest& request) {
    // Console files come before the routes, so a console path never reaches a handler.
    if (const EmbeddedFile* file = ConsoleFileFor(request)) return ConsoleAnswer(*file);
    const QString path = request.url.path();
    if (ConsoleFileAt(path.toStdString()) != nullptr) {
        return Error(Status::MethodNotAllowed, MethodName(request.method) + " is not served on " + path + " (GET)");
    }
    QStringList allowed;
    for (const Route& route : Routes()) {
        const QString routePath = QString::fromLatin1(route.path);
        const bool prefix = routePath.endsWith('/');
        // A prefix route takes any longer path. GET /faults/x misses "/faults/seed", matches
        // "/faults/" with the wrong method, and ends in 405 (DELETE).
        if (prefix ? !path.startsWith(routePath) : path != routePath) continue;
        if (request.method != route.method) {
            allowed << QString::fromLatin1(route.method);
            continue;
        }
        try {
            // The first route that matches both path and method returns here; an empty optional
            // means a journal request is now waiting.
            return route.serve(*this, Call{request, exchange, prefix ? path.mid(routePath.size()) : QString()});
        } catch (const ReadFailure& failure) {
            // A settings file that cannot be read is answered like one that cannot be written: 500, naming it.
            return FileError(NotReadMessage(failure), failure.File());
        }
    }
    // The path is known but the method is not: the 405 lists methods in table order.
    if (!allowed.isEmpty()) {
        return Error(Status::MethodNotAllowed,
                     MethodName(request.method) + " is not served on " + path + " (" + allowed.join(", ") + ")");
    }
    return Error(Status::NotFound, "no such endpoint: " + path);
}

ControlServer::Answer ControlServer::Health() const {
    const bool tcp = ctx_.panel.transport == Transport::Tcp;
    // Readiness follows the chosen transport: a listening TCP socket or an open serial port.
    const bool ready = tcp ? driver_.TcpIsListening() : driver_.SerialIsOpen();
    QJsonObject link{{"protocol", tcp ? "tcp" : "serial"}, {"description", QString::fromStdString(link_.Describe())}};
    if (tcp) link.insert("port", driver_.TcpListeningPort());
    const Options& o = ctx_.panel.options;
    // An empty optional becomes JSON null in the answer.
    const auto downUntil = driver_.LinkDownUntil();
    return Json({
        {"ready", ready},
        {"linkDownUntil", downUntil ? QJsonValue(QString::fromStdString(UtcTimeText(*downUntil))) : QJsonValue()},
        {"link", link},
        {"conditionsAccepted", ctx_.panel.conditionsAccepted},
        {"keyAgreement", o.deterministic ? "deterministic" : "ephemeral"},
        {"moduleType", o.moduleType == ModuleType::Vending ? "vending" : "manufacturing"},
        {"clock", QString::fromStdString(IsoTimeText(clock_.Now()))},
        {"clockOffsetSeconds", static_cast<qint64>(clock_.OffsetSeconds())},
        {"clockFrozen", clock_.Frozen()},
        {"version", QString::fromUtf8(VersionText().data(), static_cast<qsizetype>(VersionText().size()))},
    });
}

}  // namespace zub6::control
