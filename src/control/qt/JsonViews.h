// The control plane's data as JSON and back: journal entries, fault rules, the stored state and the
// options. Bytes from the POS are shown as Latin-1 text, one character per byte.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

#include "control/FaultRules.h"
#include "control/Journal.h"
#include "control/ModuleState.h"
#include "core/Panel.h"
#include "ui/OptionChoices.h"

namespace zub6::control {

QJsonObject EntryJson(const JournalEntry& entry);
QJsonObject RuleJson(const FaultRule& rule);
QJsonObject StateJson(const StoredState& state, const Panel& panel);
QJsonObject OptionsJson(const Panel& panel);
// Sections as [{"section": name, "values": {key: value}}], bytes as Latin-1 text.
QJsonArray SectionsJson(const std::vector<ListedSection>& sections);

// Where a rule's JSON comes from: a POST /faults body, or a rule as GET /faults showed it (saved, and
// given back in a rules file), whose `id` and `applied` are taken and ignored.
enum class RuleSource { Request, Saved };
// A rule from its JSON; empty with the problem (naming the field) when it is not one.
std::optional<FaultRule> RuleFromJson(const QJsonObject& body, QString& problem,
                                      RuleSource source = RuleSource::Request);
// The option choices of a PUT /options body, as the flags of the same names would give them.
std::optional<OptionChoices> OptionsFromJson(const QJsonObject& body, QString& problem);

}  // namespace zub6::control
