/*
 * Reads a settings change body, a JSON list of file, section, key and value objects, into
 * SettingEdit values, and shows one settings file's sections as JSON. Each element is checked by
 * its own JsonFields prefixed with its index, so a problem reads like "[2].key: is required". The
 * first problem anywhere in the list ends reading, and no edits are returned. The field shapes are
 * checked here; SettingEditProblem judges what the edit means.
 */
#include "control/qt/SettingsJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "control/qt/JsonFields.h"
#include "control/qt/JsonViews.h"

namespace zub6::control {

std::optional<std::vector<SettingEdit>> SettingEditsFromJson(const QByteArray& body, QString& problem) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        problem = "body: not JSON (" + error.errorString() + " at offset " + QString::number(error.offset) + ")";
        return std::nullopt;
    }
    if (!document.isArray()) {
        problem = R"(body: must be a JSON list of changes: [{"file":...,"section":...,"key":...,"value":...}])";
        return std::nullopt;
    }
    const QJsonArray list = document.array();
    // The count is checked before any element is read.
    if (static_cast<std::size_t>(list.size()) > kMaxSettingEdits) {
        problem = "body: at most " + QString::number(kMaxSettingEdits) + " changes at once";
        return std::nullopt;
    }
    std::vector<SettingEdit> edits;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString at = "[" + QString::number(i) + "]";
        if (!list[i].isObject()) {
            problem = at + ": must be an object";
            return std::nullopt;
        }
        JsonFields fields(list[i].toObject(), at + ".");
        fields.OnlyThese({"file", "section", "key", "value"});
        SettingEdit edit;
        // The three required strings share one loop. Each must be present and be Latin-1 text, and
        // the presence test runs only while nothing has failed, so the earliest problem is the one
        // kept.
        for (const auto& [name, into] : {std::pair<QString, std::string*>{"file", &edit.file},
                                         std::pair<QString, std::string*>{"section", &edit.section},
                                         std::pair<QString, std::string*>{"key", &edit.key}}) {
            if (fields.Ok() && !fields.Has(name)) fields.Fail(name, "is required");
            if (auto text = fields.Latin1(name)) *into = std::move(*text);
        }
        // The value key must be present even when it is null.
        if (fields.Ok() && !fields.Has("value")) fields.Fail("value", "is required (null removes the key)");
        // A null value leaves edit.value empty, which is the removal the message names; a string
        // sets the new value.
        if (fields.Ok() && !fields.IsNull("value")) edit.value = fields.Latin1("value");
        if (!fields.Ok()) {
            problem = fields.Problem();
            return std::nullopt;
        }
        // SettingEditProblem's text gets the index and a dot in front, so it reads like the field
        // problems.
        if (const auto why = SettingEditProblem(edit)) {
            problem = at + "." + QString::fromStdString(*why);
            return std::nullopt;
        }
        edits.push_back(std::move(edit));
    }
    return edits;
}

QJsonObject SettingsFileJson(const QString& name, const std::vector<ListedSection>& sections) {
    // The file name is shown as given, beside its sections in SectionsJson's form.
    return {{"file", name}, {"sections", SectionsJson(sections)}};
}

}  // namespace zub6::control
