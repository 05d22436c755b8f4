// The endpoints of the module's state: reset, state, settings, options and metrics.
#include "control/qt/ControlServer.h"

#include <QUrlQuery>

#include "control/ModuleReset.h"
#include "control/qt/ControlAnswers.h"
#include "control/qt/JsonViews.h"
#include "control/qt/SettingsJson.h"
#include "core/ReadFailure.h"
#include "sts/TransactionCounter.h"
#include "ui/OptionChoices.h"

namespace zub6::control {

// Only keep parameters are allowed, and they may repeat. Their flags are ORed together, so
// ?keep=clock&keep=journal keeps both. Any value ParseResetKeep rejects stops the reset before
// anything changes.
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
    // A failed reset is reported through FileError, together with the file that could not be
    // written.
    const WriteResult reset = ResetModule(plane_, ctx_, clock_, startOptions_, keep);
    if (!reset) {
        return FileError("not reset: " + reset.Describe(), reset.File());
    }
    QJsonArray kept;
    for (const auto& name : KeptNames(keep)) kept.append(QString::fromStdString(name));
    return Json({{"reset", true}, {"kept", kept}});
}

// The state is read from storage on each call, alongside the panel's current options.
ControlServer::Answer ControlServer::State() { return Json(StateJson(ReadStoredState(ctx_), ctx_.panel)); }

ControlServer::Answer ControlServer::PatchSettings(const HttpRequest& request) {
    QString problem;
    // This endpoint parses the raw body itself rather than through BodyObject. changed counts the
    // edits parsed, not the values that differed.
    const auto edits = SettingEditsFromJson(request.body, problem);
    if (!edits) return Error(Status::BadRequest, problem);
    const WriteResult stored = ApplySettingEdits(ctx_, *edits);
    if (!stored) {
        return FileError(NotStoredMessage(stored), stored.File());
    }
    return Json({{"changed", static_cast<qint64>(edits->size())}});
}

ControlServer::Answer ControlServer::SettingsFile(const QString& name) {
    // An unknown file name yields no path, and the answer is a 404 that lists the accepted names.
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
        return FileError(NotStoredMessage(stored), stored.File());
    }
    // The answer shows the panel's options after the choices were applied and stored.
    return Json(OptionsJson(ctx_.panel));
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
