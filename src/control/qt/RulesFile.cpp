/*
 * Reads a rules file into FaultRules in three stages. First it reads the bytes and checks their
 * size. Then it parses the JSON and works out its shape: a bare list, or the object that GET
 * /faults answers, with its order and seed. Last, it turns every element into a rule before any is
 * added. Each failure returns its message at once, and success returns an empty string.
 */
#include "control/qt/RulesFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

#include "control/qt/JsonFields.h"
#include "control/qt/JsonViews.h"

namespace zub6::control {

std::string LoadRulesFile(const std::string& path, FaultRules& rules) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return "cannot read it: " + file.errorString().toStdString();
    // One byte more than the bound tells a file at the bound from a larger one.
    const QByteArray text = file.read(static_cast<qint64>(kMaxRulesFileBytes) + 1);
    if (file.error() != QFileDevice::NoError) return "cannot read it: " + file.errorString().toStdString();
    // With the bound at 16777216 bytes, a file of exactly that size passes, while a larger one
    // reads 16777217 bytes and fails.
    if (static_cast<std::size_t>(text.size()) > kMaxRulesFileBytes)
        return "larger than " + std::to_string(kMaxRulesFileBytes) + " bytes";
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return "not JSON (" + error.errorString().toStdString() + " at offset " + std::to_string(error.offset) + ")";

    QJsonArray list;
    std::optional<std::int64_t> seed;
    if (document.isArray()) {
        list = document.array();
    } else if (document.isObject() && document.object().contains("faults")) {
        // What GET /faults answered.
        JsonFields fields(document.object());
        fields.OnlyThese({"faults", "order", "seed"});
        const auto order = fields.String("order");
        if (order && *order != "added") fields.Fail("order", "only \"added\"");
        // A null seed and a missing seed both leave the seed unset, because Integer returns empty
        // for an absent field. Any other value must be a whole number from 0 to 2^53−1.
        if (!fields.IsNull("seed")) seed = fields.Integer("seed", 0, (std::int64_t{1} << 53) - 1);
        const QJsonValue faults = document.object().value("faults");
        // faults must be a list. It is checked only after order and seed, so a problem with either
        // of those is reported first.
        if (fields.Ok() && !faults.isArray()) fields.Fail("faults", "a list of rules is required");
        if (!fields.Ok()) return fields.Problem().toStdString();
        list = faults.toArray();
    } else {
        return "must be a list of rules, or the object GET /faults answers (with \"faults\")";
    }
    // The rule count is checked before any element is converted, so an oversized list is refused
    // without parsing its rules.
    if (static_cast<std::size_t>(list.size()) > kMaxFaultRules)
        return "at most " + std::to_string(kMaxFaultRules) + " rules, not " + std::to_string(list.size());

    std::vector<FaultRule> read;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const std::string which = "rule at index " + std::to_string(i) + ": ";
        if (!list[i].isObject()) return which + "must be a JSON object";
        QString problem;
        // Saved is passed so that each rule's id and applied, as GET /faults wrote them, are
        // accepted.
        auto rule = RuleFromJson(list[i].toObject(), problem, RuleSource::Saved);
        if (!rule) return which + problem.toStdString();
        read.push_back(std::move(*rule));
    }
    for (auto& rule : read) {
        // Add returns false when the set cannot take another rule, and the file then fails with
        // FaultRules' own message.
        if (!rules.Add(std::move(rule))) return std::string(FaultRules::kFullProblem);
    }
    // The seed is set only after every rule was added.
    if (seed) rules.Seed(static_cast<std::uint64_t>(*seed));
    return {};
}

}  // namespace zub6::control
