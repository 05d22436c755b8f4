#include "control/qt/ControlServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

#include "control/ClockText.h"
#include "control/ConsoleFiles.h"
#include "control/ModuleReset.h"
#include "control/qt/JsonFields.h"
#include "control/qt/JsonViews.h"
#include "control/qt/OpenApiDocument.h"
#include "control/qt/SettingsJson.h"
#include "core/DateTime.h"
#include "core/Numbers.h"
#include "core/ReadFailure.h"
#include "core/Version.h"
#include "sts/TransactionCounter.h"
#include "ui/OptionChoices.h"

namespace zub6::control {

// The statuses the endpoints answer with.
struct Status {
    static constexpr int Ok = 200;
    static constexpr int Created = 201;
    static constexpr int BadRequest = 400;
    static constexpr int Unauthorized = 401;
    static constexpr int NotFound = 404;
    static constexpr int MethodNotAllowed = 405;
    static constexpr int Conflict = 409;
    static constexpr int InternalServerError = 500;
    static constexpr int ServiceUnavailable = 503;
};

// What a handler is given: the request, its exchange (to answer it later) and, for a path that ends in
// '/', the rest of the request's path.
struct ControlServer::Call {
    const HttpRequest& request;
    Exchange exchange;
    QString argument;
};

struct ControlServer::Route {
    const char* method;
    const char* path;
    std::optional<Answer> (*serve)(ControlServer& server, const Call& call);
};

namespace {

ControlServer::Answer Json(const QJsonObject& object, int status = Status::Ok) {
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json"};
}

ControlServer::Answer Error(int status, const QString& text) { return Json(QJsonObject{{"error", text}}, status); }

// The request body as a JSON object; empty with a 400 answer when it is not one.
std::optional<QJsonObject> BodyObject(const HttpRequest& request, ControlServer::Answer& refusal) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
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

QString MethodName(const QByteArray& method) {
    for (const char* known : {"GET", "PUT", "DELETE", "POST", "HEAD", "OPTIONS", "PATCH"})
        if (method == known) return known;
    return "this method";
}

// Comparing the whole length whatever differs, so the answer's time says nothing about the token.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The console's files, for GET (and HEAD) alone.
const EmbeddedFile* ConsoleFileFor(const HttpRequest& request) {
    if (request.method != "GET" && request.method != "HEAD") return nullptr;
    return ConsoleFileAt(request.url.path().toStdString());
}

// A compiled-in file as it is kept in the tree.
ControlServer::Answer FileAnswer(const EmbeddedFile& file) {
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
    const qsizetype blank = authorization.indexOf(' ');
    if (blank < 0 || authorization.left(blank).compare("Bearer", Qt::CaseInsensitive) != 0) return false;
    return SameBytes(authorization.mid(blank).trimmed(), token_);
}

std::string ControlServer::Url() const {
    if (transport_.Port() == 0) return {};
    QUrl url;
    url.setScheme("http");
    url.setHost(transport_.Address().toString());
    url.setPort(transport_.Port());
    return url.toString().toStdString();
}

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
    if (const EmbeddedFile* file = ConsoleFileFor(request)) return ConsoleAnswer(*file);
    const QString path = request.url.path();
    if (ConsoleFileAt(path.toStdString()) != nullptr) {
        return Error(Status::MethodNotAllowed, MethodName(request.method) + " is not served on " + path + " (GET)");
    }
    QStringList allowed;
    for (const Route& route : Routes()) {
        const QString routePath = QString::fromLatin1(route.path);
        const bool prefix = routePath.endsWith('/');
        if (prefix ? !path.startsWith(routePath) : path != routePath) continue;
        if (request.method != route.method) {
            allowed << QString::fromLatin1(route.method);
            continue;
        }
        try {
            return route.serve(*this, Call{request, exchange, prefix ? path.mid(routePath.size()) : QString()});
        } catch (const ReadFailure& failure) {
            // A settings file that cannot be read is answered like one that cannot be written: 500, naming it.
            return Json({{"error", QString::fromStdString(NotReadMessage(failure))},
                         {"file", QString::fromStdString(failure.File())}},
                        Status::InternalServerError);
        }
    }
    if (!allowed.isEmpty()) {
        return Error(Status::MethodNotAllowed,
                     MethodName(request.method) + " is not served on " + path + " (" + allowed.join(", ") + ")");
    }
    return Error(Status::NotFound, "no such endpoint: " + path);
}

ControlServer::Answer ControlServer::Health() const {
    const bool tcp = ctx_.panel.transport == Transport::Tcp;
    const bool ready = tcp ? driver_.TcpIsListening() : driver_.SerialIsOpen();
    QJsonObject link{{"protocol", tcp ? "tcp" : "serial"}, {"description", QString::fromStdString(link_.Describe())}};
    if (tcp) link.insert("port", driver_.TcpListeningPort());
    const Options& o = ctx_.panel.options;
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

namespace {

// The query's name=value pairs, decoded, in their order.
std::vector<std::pair<std::string, std::string>> QueryItems(const QUrl& url) {
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        items.emplace_back(name.toStdString(), value.toLatin1().toStdString());
    return items;
}

}  // namespace

std::optional<ControlServer::Answer> ControlServer::Journal(const HttpRequest& request, Exchange exchange) {
    std::string problem;
    const auto query = ReadJournalQuery(QueryItems(request.url), JournalRequest::Listing, problem);
    if (!query) return Error(Status::BadRequest, QString::fromStdString(problem));
    if (query->waitMs > 0 && plane_.journal.After(query->filter, 1).empty()) {
        if (waiters_.size() >= kMaxWaiters)
            return Error(Status::ServiceUnavailable, "wait: already 64 journal requests waiting");
        auto waiter = std::make_unique<Waiter>();
        waiter->query = *query;
        waiter->timer.setSingleShot(true);
        // Answered from the event loop, not from within the timer's own signal: answering deletes it.
        QObject::connect(&waiter->timer, &QTimer::timeout, &context_, [this, exchange] {
            QMetaObject::invokeMethod(
                &context_, [this, exchange] { Finish(exchange); }, Qt::QueuedConnection);
        });
        waiter->timer.start(static_cast<int>(query->waitMs));
        waiters_.emplace(exchange, std::move(waiter));
        return std::nullopt;
    }
    return JournalAnswer(*query);
}

ControlServer::Answer ControlServer::JournalCount(const HttpRequest& request) const {
    std::string problem;
    const auto query = ReadJournalQuery(QueryItems(request.url), JournalRequest::Count, problem);
    if (!query) return Error(Status::BadRequest, QString::fromStdString(problem));
    return Json({{"count", static_cast<qint64>(plane_.journal.Count(query->filter))},
                 {"last", static_cast<qint64>(plane_.journal.LastSequence())}});
}

// The entries as JSON text, one at a time, so that neither the entries nor their text are held beyond
// the bound: an answer that would pass it is refused, and the test asks for fewer. As JSON lines, the
// same objects one a line.
ControlServer::Answer ControlServer::JournalAnswer(const JournalQuery& query) const {
    constexpr std::size_t kBatch = 256;
    const bool lines = query.format == JournalFormat::JsonLines;
    QByteArray text = lines ? QByteArray() : QByteArray("{\"entries\":[");
    std::size_t taken = 0;
    JournalFilter filter = query.filter;
    while (taken < query.limit) {
        const auto batch = plane_.journal.After(filter, std::min(kBatch, query.limit - taken));
        if (batch.empty()) break;
        for (const auto& entry : batch) {
            const QByteArray one = QJsonDocument(EntryJson(entry)).toJson(QJsonDocument::Compact);
            if (text.size() + one.size() + 32 > kMaxJournalAnswerBytes) {
                return Error(Status::BadRequest, "limit: the answer would be larger than " +
                                                     QString::number(kMaxJournalAnswerBytes) +
                                                     " bytes; ask for fewer entries, or for those after a later since");
            }
            if (!lines && taken > 0) text += ',';
            text += one;
            if (lines) text += '\n';
            ++taken;
        }
        filter.since = batch.back().sequence;
    }
    if (lines) return {Status::Ok, text, "application/x-ndjson"};
    text += "],\"last\":" + QByteArray::number(static_cast<qulonglong>(plane_.journal.LastSequence())) + "}";
    return {Status::Ok, text, "application/json"};
}

void ControlServer::WakeWaiters(const JournalEntry& entry) {
    std::vector<Exchange> ready;
    // Only the new entry is looked at: a waiter had no match when it began to wait.
    for (const auto& [exchange, waiter] : waiters_)
        if (waiter->query.filter.Matches(entry)) ready.push_back(exchange);
    for (const Exchange exchange : ready) Finish(exchange);
}

void ControlServer::Finish(Exchange exchange) {
    const auto it = waiters_.find(exchange);
    if (it == waiters_.end()) return;
    const std::unique_ptr<Waiter> done = std::move(it->second);
    waiters_.erase(it);
    done->timer.stop();
    transport_.Answer(exchange, JournalAnswer(done->query));
}

ControlServer::Answer ControlServer::AddFault(const HttpRequest& request) {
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
    const auto seed = plane_.faults.SeedValue();
    return Json({{"faults", list},
                 {"order", "added"},
                 {"seed", seed ? QJsonValue(static_cast<qint64>(*seed)) : QJsonValue(QJsonValue::Null)}});
}

ControlServer::Answer ControlServer::PutSeed(const HttpRequest& request) {
    Answer refusal;
    const auto body = BodyObject(request, refusal);
    if (!body) return refusal;
    JsonFields fields(*body);
    fields.OnlyThese({"seed"});
    // Up to 2^53 - 1: every such number is exact in JSON.
    const auto seed = fields.Integer("seed", 0, (std::int64_t{1} << 53) - 1);
    if (fields.Ok() && !seed) fields.Fail("seed", "is required");
    if (!fields.Ok()) return Error(Status::BadRequest, fields.Problem());
    plane_.faults.Seed(static_cast<std::uint64_t>(*seed));
    return Json({{"seed", static_cast<qint64>(*seed)}});
}

ControlServer::Answer ControlServer::DeleteFault(const QString& text) {
    // Plain decimal digits only: no sign, blank or base prefix.
    bool ok = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; });
    const auto id = ok ? text.toULongLong(&ok) : 0;
    if (!ok) return Error(Status::BadRequest, "id: not a rule number: \"" + text + "\"");
    if (!plane_.faults.Remove(id)) return Error(Status::NotFound, "no fault rule " + text);
    return Json({{"deleted", 1}});
}

ControlServer::Answer ControlServer::Reset(const HttpRequest& request) {
    ResetKeep keep;
    for (const auto& [name, value] : QUrlQuery(request.url).queryItems(QUrl::FullyDecoded)) {
        if (name != "keep") return Error(Status::BadRequest, name + ": unknown query parameter (keep)");
        std::string problem;
        const auto named = ParseResetKeep(value.toStdString(), problem);
        if (!named) return Error(Status::BadRequest, QString::fromStdString(problem));
        keep.clock = keep.clock || named->clock;
        keep.options = keep.options || named->options;
        keep.journal = keep.journal || named->journal;
    }
    const WriteResult reset = ResetModule(plane_, ctx_, clock_, startOptions_, keep);
    if (!reset) {
        return Json({{"error", QString::fromStdString("not reset: " + reset.Describe())},
                     {"file", QString::fromStdString(reset.File())}},
                    Status::InternalServerError);
    }
    QJsonArray kept;
    for (const auto& name : KeptNames(keep)) kept.append(QString::fromStdString(name));
    return Json({{"reset", true}, {"kept", kept}});
}

ControlServer::Answer ControlServer::State() { return Json(StateJson(ReadStoredState(ctx_), ctx_.panel)); }

ControlServer::Answer ControlServer::PatchSettings(const HttpRequest& request) {
    QString problem;
    const auto edits = SettingEditsFromJson(request.body, problem);
    if (!edits) return Error(Status::BadRequest, problem);
    const WriteResult stored = ApplySettingEdits(ctx_, *edits);
    if (!stored) {
        return Json({{"error", QString::fromStdString(NotStoredMessage(stored))},
                     {"file", QString::fromStdString(stored.File())}},
                    Status::InternalServerError);
    }
    return Json({{"changed", static_cast<qint64>(edits->size())}});
}

ControlServer::Answer ControlServer::SettingsFile(const QString& name) {
    const auto path = SettingsFilePath(ctx_.paths, name.toStdString());
    if (!path) {
        return Error(Status::NotFound, "no such settings file: " + name +
                                           " (ZUB6.INI, ZUB6CONF.INI, ZUB6EPH.INI, ZUB6DET.INI, ZUB6LOG.INI)");
    }
    return Json(SettingsFileJson(name, PublicSettings(*path)));
}

ControlServer::Answer ControlServer::PutOptions(const HttpRequest& request) {
    Answer refusal;
    const auto body = BodyObject(request, refusal);
    if (!body) return refusal;
    QString problem;
    const auto choices = OptionsFromJson(*body, problem);
    if (!choices) return Error(Status::BadRequest, problem);
    const WriteResult stored = ApplyOptionChoices(*choices, ctx_);
    if (!stored) {
        return Json({{"error", QString::fromStdString(NotStoredMessage(stored))},
                     {"file", QString::fromStdString(stored.File())}},
                    Status::InternalServerError);
    }
    return Json(OptionsJson(ctx_.panel));
}

namespace {

// A hundred years either way: within any date the module can write.
constexpr std::int64_t kLongestMoveSeconds = 3'155'760'000;

// The times the clock may be set to, for refusals.
QString SettableRange() {
    return QString::fromStdString(IsoTimeText(kEarliestTime) + " to " + IsoTimeText(kLatestSettableTime));
}

}  // namespace

ControlServer::Answer ControlServer::PutClock(const HttpRequest& request) {
    Answer refusal;
    const auto body = BodyObject(request, refusal);
    if (!body) return refusal;
    JsonFields fields(*body);
    fields.OnlyThese({"now", "offsetSeconds", "frozen"});
    const auto now = fields.String("now");
    const auto offset = fields.Integer("offsetSeconds", -kLongestMoveSeconds, kLongestMoveSeconds);
    const auto frozen = fields.Bool("frozen");
    if (fields.Ok() && now && offset) fields.Fail({}, "body: give either \"now\" or \"offsetSeconds\"");
    if (fields.Ok() && !now && !offset && !frozen)
        fields.Fail({}, "body: give \"now\", \"offsetSeconds\" or \"frozen\"");
    std::optional<std::int64_t> when;
    if (fields.Ok() && now) {
        when = ParseClockText(now->toStdString());
        if (!when) {
            fields.Fail("now",
                        "must be a time as YYYYMMDDThhmmssZ (as the settings files write it), "
                        "YYYY-MM-DDThh:mm:ssZ or YYYY-MM-DDThh:mm:ss+hh:mm");
        }
    }
    if (!fields.Ok()) return Error(Status::BadRequest, fields.Problem());
    // The clock runs on from what is set: it must keep a year's room within four-digit years.
    if (when && !clock_.ShowFromNow(FromSerialSeconds(*when)))
        return Error(Status::BadRequest, "now: must be from " + SettableRange() + " (the clock runs on from it)");
    if (offset && !clock_.SetOffsetSeconds(*offset))
        return Error(Status::BadRequest, "offsetSeconds: would take the clock outside " + SettableRange());
    // Held after it is set, so {"now":..., "frozen":true} holds it at that time.
    if (frozen && *frozen) clock_.Freeze();
    if (frozen && !*frozen) clock_.Unfreeze();
    return ClockNow();
}

ControlServer::Answer ControlServer::AdvanceClock(const HttpRequest& request) {
    Answer refusal;
    const auto body = BodyObject(request, refusal);
    if (!body) return refusal;
    JsonFields fields(*body);
    fields.OnlyThese({"seconds"});
    const auto seconds = fields.Integer("seconds", -kLongestMoveSeconds, kLongestMoveSeconds);
    if (fields.Ok() && !seconds) fields.Fail("seconds", "is required");
    if (!fields.Ok()) return Error(Status::BadRequest, fields.Problem());
    if (!clock_.Advance(*seconds))
        return Error(Status::BadRequest, "seconds: would take the clock outside " + SettableRange());
    return ClockNow();
}

ControlServer::Answer ControlServer::ClockNow() const {
    return Json({{"now", QString::fromStdString(IsoTimeText(clock_.Now()))},
                 {"offsetSeconds", static_cast<qint64>(clock_.OffsetSeconds())},
                 {"frozen", clock_.Frozen()}});
}

ControlServer::Answer ControlServer::TakeLinkDown(const HttpRequest& request) {
    Answer refusal;
    const auto body = BodyObject(request, refusal);
    if (!body) return refusal;
    JsonFields fields(*body);
    fields.OnlyThese({"down", "connections"});
    const auto down = fields.Integer("down", 1, kLongestLinkDownMs);
    if (fields.Ok() && !down) fields.Fail("down", "is required: how long the link stays down, in ms");
    OpenConnections open = OpenConnections::Keep;
    QString openName = "keep";
    if (const auto connections = fields.String("connections")) {
        openName = *connections;
        if (*connections == "close")
            open = OpenConnections::Close;
        else if (*connections == "reset")
            open = OpenConnections::Reset;
        else if (*connections != "keep")
            fields.Fail("connections", "unknown value \"" + *connections + "\" (keep, close, reset)");
    }
    if (!fields.Ok()) return Error(Status::BadRequest, fields.Problem());
    const auto ended = driver_.TakeLinkDown(static_cast<int>(*down), open);
    if (!ended) return Error(Status::Conflict, "link: not open, so it cannot be taken down (see GET /health)");
    return Json({{"downUntil", QString::fromStdString(UtcTimeText(*driver_.LinkDownUntil()))},
                 {"downMs", static_cast<qint64>(*down)},
                 {"connections", openName},
                 {"closed", static_cast<qint64>(*ended)}});
}

ControlServer::Answer ControlServer::Metrics() const {
    Gauges gauges;
    gauges.openConnections = driver_.ConnectionCount();
    // A counter that is absent, not a number or cannot be read has no gauge.
    try {
        gauges.counter = sts::ReadTransactionCounter(ctx_);
    } catch (const ReadFailure&) {
        gauges.counter.reset();
    }
    return {Status::Ok, QByteArray::fromStdString(plane_.metrics.Text(gauges)), "text/plain; version=0.0.4"};
}

}  // namespace zub6::control
