// A fault rule's `match` object as JSON and back: mnemonic, transport, connection, peer, tag (hex) and
// the request predicates, the regular expression compiled as it is read.
#pragma once

#include <QJsonObject>

#include "control/FaultRules.h"
#include "control/qt/JsonFields.h"

namespace zub6::control {

QJsonObject MatchJson(const FaultRule& rule);

// Reads the `match` object into the rule; a problem goes into fields, naming the field
// ("match.request.matches: ...").
void ReadMatch(const QJsonObject& match, FaultRule& rule, JsonFields& fields);

}  // namespace zub6::control
