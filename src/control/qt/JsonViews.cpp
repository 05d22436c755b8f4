#include "control/qt/JsonViews.h"

#include <QJsonArray>

#include "control/qt/JsonFields.h"

namespace zub6::control {
namespace {

QString Latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

QJsonArray SectionsJson(const std::vector<ListedSection>& sections) {
    QJsonArray out;
    for (const auto& section : sections) {
        QJsonObject values;
        for (const auto& [key, value] : section.values) values.insert(Latin1(key), Latin1(value));
        out.append(QJsonObject{{"section", Latin1(section.name)}, {"values", values}});
    }
    return out;
}

namespace {

QString ModuleTypeName(ModuleType type) { return type == ModuleType::Vending ? "vending" : "manufacturing"; }

}  // namespace

QJsonObject EntryJson(const JournalEntry& e) {
    QJsonObject connection{{"id", static_cast<qint64>(e.connection)}, {"peer", Latin1(e.peer)}};
    QJsonObject out{
        {"sequence", static_cast<qint64>(e.sequence)},
        {"time", Latin1(UtcTimeText(e.time))},
        {"transport", e.transport == Transport::Tcp ? "tcp" : "serial"},
        {"connection", connection},
        {"request", Latin1(e.request)},
        {"reply", e.reply ? QJsonValue(Latin1(*e.reply)) : QJsonValue(QJsonValue::Null)},
        {"replyBytes", static_cast<qint64>(e.replyBytes)},
        {"fault", e.fault.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(Latin1(e.fault))},
        {"micros", static_cast<qint64>(e.micros)},
    };
    if (e.transport == Transport::Tcp) {
        out.insert("mode", e.mode < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(e.mode));
        out.insert("tag", e.mode == 1 ? QJsonValue(Latin1(e.tag)) : QJsonValue(QJsonValue::Null));
    }
    return out;
}

QJsonObject RuleJson(const FaultRule& r) {
    QJsonObject out{
        {"id", static_cast<qint64>(r.id)},
        {"match", QJsonObject{{"mnemonic", Latin1(r.mnemonic)},
                              {"transport", Latin1(std::string(TransportMatchName(r.transport)))}}},
        {"action", Latin1(std::string(ActionName(r.action)))},
        {"when", Latin1(std::string(MomentName(r.when)))},
        {"times", r.times ? QJsonValue(static_cast<qint64>(*r.times)) : QJsonValue(QJsonValue::Null)},
        {"probability", r.probability},
        {"applied", static_cast<qint64>(r.applied)},
    };
    if (r.action == FaultAction::Delay) out.insert("delayMs", static_cast<qint64>(r.delayMs));
    if (r.action == FaultAction::Reply) out.insert("reply", Latin1(r.reply));
    return out;
}

std::optional<FaultRule> RuleFromJson(const QJsonObject& body, QString& problem) {
    JsonFields fields(body);
    fields.OnlyThese({"match", "action", "when", "times", "probability", "delayMs", "reply"});
    FaultRule rule;
    if (const auto match = fields.Object("match")) {
        JsonFields m(*match, "match.");
        m.OnlyThese({"mnemonic", "transport"});
        if (const auto mnemonic = m.Latin1("mnemonic")) rule.mnemonic = *mnemonic;
        if (const auto transport = m.String("transport")) {
            const auto named = TransportMatchNamed(transport->toStdString());
            if (named)
                rule.transport = *named;
            else
                m.Fail("transport", "unknown value \"" + *transport + "\" (tcp, serial, any)");
        }
        if (!m.Ok()) fields.Fail({}, m.Problem());
    }
    const auto action = fields.String("action");
    if (action) {
        if (const auto named = ActionNamed(action->toStdString()))
            rule.action = *named;
        else
            fields.Fail("action",
                        "unknown value \"" + *action + "\" (delay, drop, silence, reply, bad-check, partial)");
    } else if (fields.Ok()) {
        fields.Fail("action", "required");
    }
    if (const auto when = fields.String("when")) {
        if (const auto named = MomentNamed(when->toStdString()))
            rule.when = *named;
        else
            fields.Fail("when", "unknown value \"" + *when + "\" (before, after)");
    }
    if (fields.Has("times")) {
        if (fields.IsNull("times"))
            rule.times.reset();
        else if (const auto times = fields.Integer("times", 1, 1'000'000'000))
            rule.times = *times;
    }
    if (const auto probability = fields.Number("probability")) rule.probability = *probability;
    if (const auto delay = fields.Integer("delayMs", 0, 600'000)) rule.delayMs = *delay;
    if (const auto reply = fields.Latin1("reply")) rule.reply = *reply;
    if (fields.Ok()) {
        const std::string semantic = RuleProblem(rule);
        if (!semantic.empty()) fields.Fail({}, QString::fromStdString(semantic));
    }
    if (!fields.Ok()) {
        problem = fields.Problem();
        return std::nullopt;
    }
    return rule;
}

QJsonObject OptionsJson(const Panel& panel) {
    const Options& o = panel.options;
    return QJsonObject{
        {"moduleType", ModuleTypeName(o.moduleType)},
        {"fixRnd", o.fixRnd},
        {"useRtcWindow", o.useRtcWindow},
        {"rtcWindow", panel.rtcWindow},
        {"kenCheck", o.kenCheck},
        {"allowOutOfSequence", o.allowOutOfSequence},
        {"allowInvalidTimeStamp", o.allowInvalidTimeStamp},
        {"enforceSpeedLimit", o.enforceSpeedLimit},
        {"keyAgreement", o.deterministic ? "deterministic" : "ephemeral"},
    };
}

std::optional<OptionChoices> OptionsFromJson(const QJsonObject& body, QString& problem) {
    JsonFields fields(body);
    fields.OnlyThese({"moduleType", "fixRnd", "useRtcWindow", "kenCheck", "allowOutOfSequence", "allowInvalidTimeStamp",
                      "enforceSpeedLimit", "keyAgreement"});
    OptionChoices options;
    if (const auto type = fields.String("moduleType")) {
        if (*type == "vending")
            options.moduleType = ModuleType::Vending;
        else if (*type == "manufacturing")
            options.moduleType = ModuleType::Manufacturing;
        else
            fields.Fail("moduleType", "unknown value \"" + *type + "\" (vending, manufacturing)");
    }
    if (const auto mode = fields.String("keyAgreement")) {
        if (*mode == "deterministic")
            options.deterministic = true;
        else if (*mode == "ephemeral")
            options.deterministic = false;
        else
            fields.Fail("keyAgreement", "unknown value \"" + *mode + "\" (deterministic, ephemeral)");
    }
    options.fixRnd = fields.Bool("fixRnd");
    options.useRtcWindow = fields.Bool("useRtcWindow");
    options.kenCheck = fields.Bool("kenCheck");
    options.allowOutOfSequence = fields.Bool("allowOutOfSequence");
    options.allowInvalidTimeStamp = fields.Bool("allowInvalidTimeStamp");
    options.enforceSpeedLimit = fields.Bool("enforceSpeedLimit");
    if (!fields.Ok()) {
        problem = fields.Problem();
        return std::nullopt;
    }
    return options;
}

QJsonObject StateJson(const StoredState& state, const Panel& panel) {
    QJsonArray events;
    for (const auto& e : state.events)
        events.append(QJsonObject{{"time", Latin1(e.time)}, {"type", Latin1(e.type)}, {"message", Latin1(e.message)}});
    return QJsonObject{
        {"registers", SectionsJson(state.registers)},
        {"kekSlot", QJsonObject{{"id", Latin1(state.kekSlotId)}, {"state", Latin1(state.kekSlotState)}}},
        {"counter", Latin1(state.counter)},
        {"options", OptionsJson(panel)},
        {"identity", SectionsJson(state.identity)},
        {"events", events},
    };
}

}  // namespace zub6::control
