// The clock's endpoints: read, set, hold, advance.
#include "control/qt/ControlServer.h"

#include "control/ClockText.h"
#include "control/qt/ControlAnswers.h"
#include "control/qt/JsonFields.h"
#include "core/DateTime.h"

namespace zub6::control {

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

}  // namespace zub6::control
