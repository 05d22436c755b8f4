// The fault endpoints: the rules, their seed, and the link taken down.
#include "control/qt/ControlServer.h"

#include <QJsonArray>

#include <algorithm>

#include "control/qt/ControlAnswers.h"
#include "control/qt/JsonFields.h"
#include "control/qt/JsonViews.h"

namespace zub6::control {

// BodyObject fills refusal and returns nothing when the body is not a usable JSON object, so that
// answer goes back as it is. RuleFromJson then checks the fields and names the first problem it
// finds.
ControlServer::Answer ControlServer::AddFault(const HttpRequest& request) {
    Answer refusal;
    const auto body = BodyObject(request, refusal);
    if (!body) return refusal;
    QString problem;
    const auto rule = RuleFromJson(*body, problem);
    if (!rule) return Error(Status::BadRequest, problem);
    // An empty id means the rule list is full. That is a 400, not a conflict, and nothing is
    // added.
    const auto id = plane_.faults.Add(*rule);
    if (!id) return Error(Status::BadRequest, QString::fromUtf8(FaultRules::kFullProblem));
    // The answer echoes the rule as stored, not as sent. It is found again in All() by the id that
    // Add returned, and it goes back with status Created.
    const auto& added = *std::find_if(plane_.faults.All().begin(), plane_.faults.All().end(),
                                      [id](const FaultRule& r) { return r.id == *id; });
    return Json(RuleJson(added), Status::Created);
}

ControlServer::Answer ControlServer::Faults() const {
    QJsonArray list;
    // The rules appear in the order All() keeps them, which the answer states as "added". The seed
    // is null until one has been put.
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
    // Integer gives nothing both for an absent field and for one it already failed. The Ok() check
    // makes sure only the absent case is reported as required, so a range failure is not
    // overwritten.
    if (fields.Ok() && !seed) fields.Fail("seed", "is required");
    if (!fields.Ok()) return Error(Status::BadRequest, fields.Problem());
    // The range check keeps the seed non-negative, so the unsigned cast keeps its value.
    plane_.faults.Seed(static_cast<std::uint64_t>(*seed));
    return Json({{"seed", static_cast<qint64>(*seed)}});
}

ControlServer::Answer ControlServer::DeleteFault(const QString& text) {
    // Plain decimal digits only: no sign, blank or base prefix.
    bool ok = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; });
    // The digits check alone does not rule out overflow. For example, "99999999999999999999"
    // passes it, but toULongLong clears ok, and the request is answered 400.
    const auto id = ok ? text.toULongLong(&ok) : 0;
    if (!ok) return Error(Status::BadRequest, "id: not a rule number: \"" + text + "\"");
    // A well-formed number that matches no rule is a 404, not a 400.
    if (!plane_.faults.Remove(id)) return Error(Status::NotFound, "no fault rule " + text);
    return Json({{"deleted", 1}});
}

ControlServer::Answer ControlServer::TakeLinkDown(const HttpRequest& request) {
    Answer refusal;
    const auto body = BodyObject(request, refusal);
    if (!body) return refusal;
    JsonFields fields(*body);
    fields.OnlyThese({"down", "connections"});
    // The down time must lie between 1 ms and kLongestLinkDownMs, inclusive.
    const auto down = fields.Integer("down", 1, kLongestLinkDownMs);
    if (fields.Ok() && !down) fields.Fail("down", "is required: how long the link stays down, in ms");
    // With no connections field, open connections are kept. The name echoed in the answer is then
    // "keep".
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
    // The driver reports nothing when the link is not open, and the answer is then a 409.
    // Otherwise it gives the number of connections it closed.
    const auto ended = driver_.TakeLinkDown(static_cast<int>(*down), open);
    if (!ended) return Error(Status::Conflict, "link: not open, so it cannot be taken down (see GET /health)");
    // downUntil is read back from the driver after the call, so it is the end time the driver
    // actually set.
    return Json({{"downUntil", QString::fromStdString(UtcTimeText(*driver_.LinkDownUntil()))},
                 {"downMs", static_cast<qint64>(*down)},
                 {"connections", openName},
                 {"closed", static_cast<qint64>(*ended)}});
}

}  // namespace zub6::control
