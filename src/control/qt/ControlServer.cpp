#include "control/qt/ControlServer.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

#include "control/FactoryReset.h"
#include "control/qt/JsonFields.h"
#include "control/qt/JsonViews.h"
#include "core/DateTime.h"
#include "core/Numbers.h"
#include "core/Version.h"
#include "store/IniFile.h"
#include "store/IniNames.h"
#include "ui/HeadlessOptions.h"

namespace zub6::control {

using Status = QHttpServerResponder::StatusCode;
using Method = QHttpServerRequest::Method;

struct ControlServer::Answer {
    Status status = Status::Ok;
    QByteArray body;
    QByteArray type = "application/json";
};

namespace {

constexpr std::size_t kDefaultJournalLimit = 1000;
constexpr std::int64_t kLongestWaitMs = 60'000;

ControlServer::Answer Json(const QJsonObject& object, Status status = Status::Ok) {
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json"};
}

ControlServer::Answer Error(Status status, const QString& text) { return Json(QJsonObject{{"error", text}}, status); }

// The request body as a JSON object; empty with a 400 or 413 answer when it is not one.
std::optional<QJsonObject> BodyObject(const QHttpServerRequest& request, ControlServer::Answer& refusal) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError) {
        refusal = Error(Status::BadRequest,
                        "body: not JSON (" + error.errorString() + " at offset " + QString::number(error.offset) + ")");
        return std::nullopt;
    }
    if (!document.isObject()) {
        refusal = Error(Status::BadRequest, "body: must be a JSON object");
        return std::nullopt;
    }
    return document.object();
}

QString MethodName(Method method) {
    switch (method) {
        case Method::Get:
            return "GET";
        case Method::Put:
            return "PUT";
        case Method::Delete:
            return "DELETE";
        case Method::Post:
            return "POST";
        case Method::Head:
            return "HEAD";
        case Method::Options:
            return "OPTIONS";
        case Method::Patch:
            return "PATCH";
        default:
            return "this method";
    }
}

// Comparing the whole length whatever differs, so the answer's time says nothing about the token.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

ControlServer::ControlServer(ControlPlane& plane, ModuleContext& ctx, LinkController& link, QtPortDriver& driver,
                             SteerableClock& clock)
    : plane_(plane), ctx_(ctx), link_(link), driver_(driver), clock_(clock) {
    plane_.SetJournalListener([this] { WakeWaiters(); });
}

ControlServer::~ControlServer() { plane_.SetJournalListener({}); }

bool ControlServer::Start(const std::string& address, std::uint16_t port, const std::string& token,
                          std::string& error) {
    QHostAddress host;
    if (!host.setAddress(QString::fromStdString(address))) {
        error = "not an IP address: " + address;
        return false;
    }
    if (!host.isLoopback() && token.empty()) {
        error = "the control plane on " + address + " needs --control-token (only loopback goes without)";
        return false;
    }
    expectedAuthorization_ = token.empty() ? QByteArray() : QByteArray("Bearer ") + QByteArray::fromStdString(token);
    auto* server = new QTcpServer(this);
    if (!server->listen(host, port)) {
        error = "cannot listen on " + address + " port " + std::to_string(port) + ": " +
                server->errorString().toStdString();
        delete server;
        return false;
    }
    bind(server);
    return true;
}

std::uint16_t ControlServer::Port() const {
    const auto listening = servers();
    return listening.isEmpty() ? 0 : listening.first()->serverPort();
}

std::string ControlServer::Url() const {
    const auto listening = servers();
    if (listening.isEmpty()) return {};
    QUrl url;
    url.setScheme("http");
    url.setHost(listening.first()->serverAddress().toString());
    url.setPort(listening.first()->serverPort());
    return url.toString().toStdString();
}

bool ControlServer::Authorized(const QHttpServerRequest& request) const {
    return expectedAuthorization_.isEmpty() || SameBytes(request.value("Authorization"), expectedAuthorization_);
}

bool ControlServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    bool answerLater = false;
    Answer answer;
    if (!Authorized(request)) {
        answer = Error(Status::Unauthorized, "a bearer token is needed: Authorization: Bearer <token>");
    } else if (request.body().size() > kMaxBodyBytes) {
        answer = Error(Status::PayloadTooLarge, "body: larger than 65536 bytes");
    } else {
        try {
            answer = Route(request, socket, answerLater);
        } catch (const ReadFailure& failure) {
            // A settings file that cannot be read is answered like one that cannot be written: 500, naming it.
            answer = Json({{"error", QString::fromStdString(NotReadMessage(failure))},
                           {"file", QString::fromStdString(failure.File())}},
                          Status::InternalServerError);
        }
    }
    if (!answerLater) {
        auto responder = makeResponder(request, socket);
        Send(responder, answer);
    }
    return true;
}

void ControlServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    auto responder = makeResponder(request, socket);
    Send(responder, Error(Status::NotFound, "no such endpoint"));
}

void ControlServer::Send(QHttpServerResponder& responder, const Answer& answer) {
    QTcpSocket* socket = responder.socket();
    if (socket == nullptr || !socket->isOpen()) return;
    responder.write(answer.body, answer.type, answer.status);
}

ControlServer::Answer ControlServer::Route(const QHttpServerRequest& request, QTcpSocket* socket, bool& answerLater) {
    const QString path = request.url().path();
    const Method method = request.method();
    const auto refuse = [&](const char* allowed) {
        return Error(Status::MethodNotAllowed, MethodName(method) + " is not served on " + path + " (" + allowed + ")");
    };
    if (path == "/health") return method == Method::Get ? Health() : refuse("GET");
    if (path == "/journal") {
        if (method == Method::Get) return Journal(request, socket, answerLater);
        if (method == Method::Delete) {
            plane_.journal.Clear();
            return Json({{"cleared", true}});
        }
        return refuse("GET, DELETE");
    }
    if (path == "/faults") {
        if (method == Method::Post) return AddFault(request);
        if (method == Method::Get) return Faults();
        if (method == Method::Delete) {
            const auto count = static_cast<qint64>(plane_.faults.All().size());
            plane_.faults.Clear();
            return Json({{"deleted", count}});
        }
        return refuse("GET, POST, DELETE");
    }
    if (path.startsWith("/faults/")) return method == Method::Delete ? DeleteFault(path.mid(8)) : refuse("DELETE");
    if (path == "/reset") return method == Method::Post ? Reset() : refuse("POST");
    if (path == "/state") return method == Method::Get ? State() : refuse("GET");
    if (path == "/options") {
        if (method == Method::Put) return PutOptions(request);
        if (method == Method::Get) return Json(OptionsJson(ctx_.panel));
        return refuse("GET, PUT");
    }
    if (path == "/clock") {
        if (method == Method::Put) return PutClock(request);
        if (method == Method::Get) return ClockNow();
        if (method == Method::Delete) {
            clock_.Reset();
            return ClockNow();
        }
        return refuse("GET, PUT, DELETE");
    }
    if (path == "/metrics") return method == Method::Get ? Metrics() : refuse("GET");
    return Error(Status::NotFound, "no such endpoint: " + path);
}

ControlServer::Answer ControlServer::Health() const {
    const bool tcp = ctx_.panel.transport == Transport::Tcp;
    const bool ready = tcp ? driver_.TcpIsListening() : driver_.SerialIsOpen();
    QJsonObject link{{"protocol", tcp ? "tcp" : "serial"}, {"description", QString::fromStdString(link_.Describe())}};
    if (tcp) link.insert("port", driver_.TcpListeningPort());
    const Options& o = ctx_.panel.options;
    return Json({
        {"ready", ready},
        {"link", link},
        {"conditionsAccepted", ctx_.panel.conditionsAccepted},
        {"keyAgreement", o.deterministic ? "deterministic" : "ephemeral"},
        {"moduleType", o.moduleType == ModuleType::Vending ? "vending" : "manufacturing"},
        {"clock", QString::fromStdString(IsoTimeText(clock_.Now()))},
        {"clockOffsetSeconds", static_cast<qint64>(clock_.OffsetSeconds())},
        {"version", QString::fromUtf8(VersionText().data(), static_cast<qsizetype>(VersionText().size()))},
    });
}

ControlServer::Answer ControlServer::Journal(const QHttpServerRequest& request, QTcpSocket* socket, bool& answerLater) {
    const QUrlQuery query = request.query();
    std::uint64_t since = 0;
    std::string mnemonic;
    std::size_t limit = kDefaultJournalLimit;
    std::int64_t waitMs = 0;
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        bool ok = false;
        if (name == "since") {
            since = value.toULongLong(&ok);
        } else if (name == "mnemonic") {
            mnemonic = value.toLatin1().toStdString();
            ok = !mnemonic.empty();
        } else if (name == "limit") {
            const auto n = value.toLongLong(&ok);
            ok = ok && n >= 1 && n <= 10'000;
            limit = static_cast<std::size_t>(n);
        } else if (name == "wait") {
            waitMs = value.toLongLong(&ok);
            ok = ok && waitMs >= 0 && waitMs <= kLongestWaitMs;
        } else {
            return Error(Status::BadRequest, name + ": unknown query parameter (since, mnemonic, limit, wait)");
        }
        if (!ok) return Error(Status::BadRequest, name + ": not a valid value: \"" + value + "\"");
    }
    auto entries = plane_.journal.After(since, mnemonic, limit);
    if (entries.empty() && waitMs > 0) {
        if (waiters_.size() >= kMaxWaiters)
            return Error(Status::ServiceUnavailable, "wait: already 64 journal requests waiting");
        auto waiter = std::make_unique<Waiter>(makeResponder(request, socket), socket);
        waiter->id = ++lastWaiter_;
        waiter->since = since;
        waiter->mnemonic = mnemonic;
        waiter->limit = limit;
        waiter->timer.setSingleShot(true);
        // Answered from the event loop, not from within the timer's own signal: answering deletes it.
        QObject::connect(&waiter->timer, &QTimer::timeout, this, [this, id = waiter->id] {
            QMetaObject::invokeMethod(
                this, [this, id] { Finish(id); }, Qt::QueuedConnection);
        });
        waiter->timer.start(static_cast<int>(waitMs));
        waiters_.push_back(std::move(waiter));
        answerLater = true;
        return {};
    }
    QJsonArray list;
    for (const auto& e : entries) list.append(EntryJson(e));
    return Json({{"entries", list}, {"last", static_cast<qint64>(plane_.journal.LastSequence())}});
}

void ControlServer::WakeWaiters() {
    std::vector<std::uint64_t> ready;
    for (const auto& w : waiters_)
        if (!plane_.journal.After(w->since, w->mnemonic, 1).empty()) ready.push_back(w->id);
    for (const std::uint64_t id : ready) Finish(id);
}

void ControlServer::Finish(std::uint64_t waiter) {
    const auto it = std::find_if(waiters_.begin(), waiters_.end(), [waiter](const auto& w) { return w->id == waiter; });
    if (it == waiters_.end()) return;
    std::unique_ptr<Waiter> done = std::move(*it);
    waiters_.erase(it);
    done->timer.stop();
    // A client that left meanwhile has no socket any more: nothing to answer.
    if (!done->socket) return;
    QJsonArray list;
    for (const auto& e : plane_.journal.After(done->since, done->mnemonic, done->limit)) list.append(EntryJson(e));
    Send(done->responder, Json({{"entries", list}, {"last", static_cast<qint64>(plane_.journal.LastSequence())}}));
}

ControlServer::Answer ControlServer::AddFault(const QHttpServerRequest& request) {
    Answer refusal;
    const auto body = BodyObject(request, refusal);
    if (!body) return refusal;
    QString problem;
    const auto rule = RuleFromJson(*body, problem);
    if (!rule) return Error(Status::BadRequest, problem);
    const auto id = plane_.faults.Add(*rule);
    if (!id) return Error(Status::BadRequest, QString::fromUtf8(FaultRules::kFullProblem));
    const auto& added = *std::find_if(plane_.faults.All().begin(), plane_.faults.All().end(),
                                      [id](const FaultRule& r) { return r.id == *id; });
    return Json(RuleJson(added), Status::Created);
}

ControlServer::Answer ControlServer::Faults() const {
    QJsonArray list;
    for (const auto& rule : plane_.faults.All()) list.append(RuleJson(rule));
    return Json({{"faults", list}});
}

ControlServer::Answer ControlServer::DeleteFault(const QString& text) {
    bool ok = false;
    const auto id = text.toULongLong(&ok);
    if (!ok) return Error(Status::BadRequest, "id: not a rule number: \"" + text + "\"");
    if (!plane_.faults.Remove(id)) return Error(Status::NotFound, "no fault rule " + text);
    return Json({{"deleted", 1}});
}

ControlServer::Answer ControlServer::Reset() {
    const WriteResult reset = ResetToFactory(ctx_);
    if (!reset) {
        return Json({{"error", QString::fromStdString("not reset: " + reset.Describe())},
                     {"file", QString::fromStdString(reset.File())}},
                    Status::InternalServerError);
    }
    plane_.journal.Clear();
    plane_.faults.Clear();
    return Json({{"reset", true}});
}

ControlServer::Answer ControlServer::State() { return Json(StateJson(ReadStoredState(ctx_), ctx_.panel)); }

ControlServer::Answer ControlServer::PutOptions(const QHttpServerRequest& request) {
    Answer refusal;
    const auto body = BodyObject(request, refusal);
    if (!body) return refusal;
    QString problem;
    const auto options = OptionsFromJson(*body, problem);
    if (!options) return Error(Status::BadRequest, problem);
    const WriteResult stored = ApplyOperatorActions(*options, ctx_, link_);
    if (!stored) {
        return Json({{"error", QString::fromStdString(NotStoredMessage(stored))},
                     {"file", QString::fromStdString(stored.File())}},
                    Status::InternalServerError);
    }
    return Json(OptionsJson(ctx_.panel));
}

ControlServer::Answer ControlServer::PutClock(const QHttpServerRequest& request) {
    Answer refusal;
    const auto body = BodyObject(request, refusal);
    if (!body) return refusal;
    JsonFields fields(*body);
    fields.OnlyThese({"now", "offsetSeconds"});
    const auto now = fields.String("now");
    // A hundred years either way: within any date the module can write.
    const auto offset = fields.Integer("offsetSeconds", -3'155'760'000, 3'155'760'000);
    if (fields.Ok() && now.has_value() == offset.has_value())
        fields.Fail({}, "body: give either \"now\" or \"offsetSeconds\"");
    std::optional<DateTime> when;
    if (fields.Ok() && now) {
        when = ParseIsoTime(now->toStdString());
        if (!when || now->size() != 16) fields.Fail("now", "must be a time as YYYYMMDDThhmmssZ (local time)");
    }
    if (!fields.Ok()) return Error(Status::BadRequest, fields.Problem());
    // The clock runs on from what is set: it must keep a year's room within four-digit years.
    const QString range =
        QString::fromStdString(IsoTimeText(kEarliestTime) + " to " + IsoTimeText(kLatestSettableTime));
    if (when && !clock_.ShowFromNow(*when))
        return Error(Status::BadRequest, "now: must be from " + range + " (the clock runs on from it)");
    if (offset && !clock_.SetOffsetSeconds(*offset))
        return Error(Status::BadRequest, "offsetSeconds: would take the clock outside " + range);
    return ClockNow();
}

ControlServer::Answer ControlServer::ClockNow() const {
    return Json({{"now", QString::fromStdString(IsoTimeText(clock_.Now()))},
                 {"offsetSeconds", static_cast<qint64>(clock_.OffsetSeconds())}});
}

ControlServer::Answer ControlServer::Metrics() const {
    Gauges gauges;
    gauges.openConnections = driver_.ConnectionCount();
    // A counter that is absent, not a number or cannot be read has no gauge.
    try {
        const std::string counter = ReadIniValue(ctx_.paths.config, ini::section::COUNTER, ini::key::VALUE);
        std::size_t used = 0;
        const long long value = std::stoll(counter, &used);
        if (used == counter.size()) gauges.counter = value;
    } catch (const std::exception&) {}
    return {Status::Ok, QByteArray::fromStdString(plane_.metrics.Text(gauges)), "text/plain; version=0.0.4"};
}

}  // namespace zub6::control
