// The bodies of PATCH /settings and GET /settings/FILE: a JSON list of changes to the settings files,
// each checked field by field (the problem names the change's index and field: "[3].key: ..."), and a
// file's sections as JSON.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

#include "control/SettingsEdit.h"

namespace zub6::control {

// [{"file": NAME, "section": S, "key": K, "value": V or null}, ...], at most kMaxSettingEdits of them;
// empty with the problem when the body is not such a list.
std::optional<std::vector<SettingEdit>> SettingEditsFromJson(const QByteArray& body, QString& problem);

// {"file": NAME, "sections": [...]} of the file's public entries.
QJsonObject SettingsFileJson(const QString& name, const std::vector<ListedSection>& sections);

}  // namespace zub6::control
