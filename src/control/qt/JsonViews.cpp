/*
 * Turns the module's journal entries, fault rules, stored state and options into JSON for answers,
 * and reads fault rules and option choices back from request bodies. Every byte string passes
 * through the local Latin1 helper, one character per byte, so any byte value shows in JSON text.
 * The readers check names and types with JsonFields and stop with the first problem. RuleFromJson
 * hands the match object to ReadMatch, and it asks RuleProblem about the finished rule only after
 * every field was well formed.
 */
#include "control/qt/JsonViews.h"

#include <QJsonArray>

#include "control/qt/JsonFields.h"
#include "control/qt/RuleMatchJson.h"
#include "core/Hex.h"

namespace zub6::control {
namespace {

// fromLatin1 maps each byte from 0x00 to 0xFF to the code point of the same value, so no byte is
// rejected. The size is passed explicitly, so zero bytes inside the string are kept.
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

// The tag's four bytes as eight upper-case hex digits, as a rule's match names them: its bytes need not
// be printable.
QString TagHex(const std::string& tag) {
    // The hex text is plain ASCII, so reading it back as Latin-1 gives the same characters.
    const std::string hex = ToHex({reinterpret_cast<const std::uint8_t*>(tag.data()), tag.size()});
    return QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size()));
}

namespace {

// Any type other than Vending is shown as "manufacturing".
QString ModuleTypeName(ModuleType type) { return type == ModuleType::Vending ? "vending" : "manufacturing"; }

}  // namespace

QJsonObject EntryJson(const JournalEntry& e) {
    // Ids and counters are cast to qint64 because QJsonValue has no constructor for unsigned
    // 64-bit values.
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
    // Only TCP entries carry the mode and tag keys. A mode below 0 shows as null, and the tag is
    // shown in hex only when the mode is 1; otherwise the tag is null.
    if (e.transport == Transport::Tcp) {
        out.insert("mode", e.mode < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(e.mode));
        out.insert("tag", e.mode == 1 ? QJsonValue(TagHex(e.tag)) : QJsonValue(QJsonValue::Null));
    }
    // The checkSent key appears only when the entry has that text.
    if (!e.checkSent.empty()) out.insert("checkSent", Latin1(e.checkSent));
    return out;
}

QJsonObject RuleJson(const FaultRule& r) {
    // Keys common to every action come first. Each action's own parameters are added after, so a
    // Delay rule carries delayMs and jitterMs but no bytes or intervalMs.
    QJsonObject out{
        {"id", static_cast<qint64>(r.id)},
        {"match", MatchJson(r)},
        {"action", Latin1(std::string(ActionName(r.action)))},
        {"when", Latin1(std::string(MomentName(r.when)))},
        {"times", r.times ? QJsonValue(static_cast<qint64>(*r.times)) : QJsonValue(QJsonValue::Null)},
        {"probability", r.probability},
        {"skip", static_cast<qint64>(r.skip)},
        {"applied", static_cast<qint64>(r.applied)},
    };
    if (r.action == FaultAction::Delay) out.insert("delayMs", static_cast<qint64>(r.delayMs));
    if (r.action == FaultAction::Delay) out.insert("jitterMs", static_cast<qint64>(r.jitterMs));
    if (r.action == FaultAction::Slice) out.insert("bytes", static_cast<qint64>(r.bytes));
    if (r.action == FaultAction::Slice) out.insert("intervalMs", static_cast<qint64>(r.intervalMs));
    if (r.action == FaultAction::Slow) out.insert("bytesPerSecond", static_cast<qint64>(r.bytesPerSecond));
    if (r.action == FaultAction::Reply) out.insert("reply", Latin1(r.reply));
    return out;
}

std::optional<FaultRule> RuleFromJson(const QJsonObject& body, QString& problem, RuleSource source) {
    JsonFields fields(body);
    QStringList known{"match",   "action", "when",     "times", "probability", "skip",
                      "delayMs", "reply",  "jitterMs", "bytes", "intervalMs",  "bytesPerSecond"};
    // A rule as GET /faults shows it: what the module filled in is taken and left aside.
    if (source == RuleSource::Saved)
        known << "id"
              << "applied";
    // The unknown-field check runs before any field is read, so an unknown field is the problem
    // reported even when a later field is wrong too.
    fields.OnlyThese(known);
    FaultRule rule;
    // The match object is optional: when it is absent the rule keeps FaultRule's default match.
    // ReadMatch reports its problem into these fields.
    if (const auto match = fields.Object("match")) ReadMatch(*match, rule, fields);
    const auto action = fields.String("action");
    if (action) {
        if (const auto named = ActionNamed(action->toStdString()))
            rule.action = *named;
        else
            fields.Fail("action", "unknown value \"" + *action +
                                      "\" (delay, drop, silence, reply, bad-check, partial, reset, slice, slow)");
    } else if (fields.Ok()) {
        fields.Fail("action", "required");
    }
    if (const auto when = fields.String("when")) {
        if (const auto named = MomentNamed(when->toStdString()))
            rule.when = *named;
        else
            fields.Fail("when", "unknown value \"" + *when + "\" (before, after)");
    }
    // Three cases: a missing times keeps the default, null clears it, and a whole number from 1 to
    // 1000000000 sets it. A value of 0 is refused.
    if (fields.Has("times")) {
        if (fields.IsNull("times"))
            rule.times.reset();
        else if (const auto times = fields.Integer("times", 1, 1'000'000'000))
            rule.times = *times;
    }
    if (const auto probability = fields.Number("probability")) rule.probability = *probability;
    if (const auto skip = fields.Integer("skip", 0, 1'000'000'000)) rule.skip = *skip;
    if (const auto delay = fields.Integer("delayMs", 0, kLongestDelayMs)) rule.delayMs = *delay;
    if (const auto jitter = fields.Integer("jitterMs", 0, kLongestDelayMs)) rule.jitterMs = *jitter;
    // A slice needs at least one byte per piece, so the bytes field has a lower bound of 1, as
    // intervalMs and bytesPerSecond do.
    if (const auto bytes = fields.Integer("bytes", 1, kLargestPiece)) rule.bytes = *bytes;
    if (const auto interval = fields.Integer("intervalMs", 1, kLongestIntervalMs)) rule.intervalMs = *interval;
    if (const auto rate = fields.Integer("bytesPerSecond", 1, kFastestRate)) rule.bytesPerSecond = *rate;
    if (const auto reply = fields.Latin1("reply")) rule.reply = *reply;
    // RuleProblem judges the rule as a whole only when every field was well formed. Its message is
    // passed with an empty name, so it is kept exactly as RuleProblem wrote it.
    if (fields.Ok()) {
        const std::string semantic = RuleProblem(rule);
        if (!semantic.empty()) fields.Fail({}, QString::fromStdString(semantic));
    }
    // On any problem the partly filled rule is dropped, and only the problem text goes back.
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
    // rtcWindow is not in this list, so a PUT body that copies OptionsJson's output unchanged
    // fails on it as an unknown field.
    fields.OnlyThese({"moduleType", "fixRnd", "useRtcWindow", "kenCheck", "allowOutOfSequence", "allowInvalidTimeStamp",
                      "enforceSpeedLimit", "keyAgreement"});
    OptionChoices options;
    // An unknown value is refused, and the problem lists the accepted words.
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
    // Bool returns empty for an absent flag, so each of these option fields keeps apart a flag
    // that was left out from a flag set to false.
    options.fixRnd = fields.Bool("fixRnd");
    options.useRtcWindow = fields.Bool("useRtcWindow");
    options.kenCheck = fields.Bool("kenCheck");
    options.allowOutOfSequence = fields.Bool("allowOutOfSequence");
    options.allowInvalidTimeStamp = fields.Bool("allowInvalidTimeStamp");
    options.enforceSpeedLimit = fields.Bool("enforceSpeedLimit");
    // No prefix was given, so the problem starts with the bare field name, such as "fixRnd: must
    // be true or false".
    if (!fields.Ok()) {
        problem = fields.Problem();
        return std::nullopt;
    }
    return options;
}

QJsonObject StateJson(const StoredState& state, const Panel& panel) {
    // Each stored event keeps its time, type and message as Latin-1 text. The options are built by
    // OptionsJson, the same way GET /options shows them.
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
