/*
 * Reads typed fields out of one JSON object and keeps the first problem it meets. Each reader
 * looks its field up and returns empty when the field is absent. It also returns empty when the
 * field has the wrong type, and in that case it reports through Fail. Latin1 and Integer build on
 * String and Number and add their own check after the type check. Once a problem is held, later
 * readers go on quietly, so Problem() always names the earliest fault.
 */
#include "control/qt/JsonFields.h"

#include <algorithm>
#include <cmath>

namespace zub6::control {

void JsonFields::Fail(const QString& name, const QString& what) {
    // Once a problem is held, later ones are dropped. With prefix "match." and name "tag" the text
    // reads "match.tag: ...". An empty name keeps `what` unchanged, so a nested reader's problem,
    // which already carries its own prefix, can be passed up without being prefixed twice.
    if (problem_.isEmpty()) problem_ = name.isEmpty() ? what : prefix_ + name + ": " + what;
}

std::optional<QString> JsonFields::String(const QString& name) {
    const QJsonValue v = object_.value(name);
    if (v.isUndefined()) return std::nullopt;
    if (!v.isString()) {
        Fail(name, "must be a string");
        return std::nullopt;
    }
    return v.toString();
}

std::optional<std::string> JsonFields::Latin1(const QString& name) {
    const auto text = String(name);
    if (!text) return std::nullopt;
    // toLatin1 cannot represent a code unit above 0xFF, so such a string is refused whole rather
    // than converted with a lost character.
    if (std::any_of(text->begin(), text->end(), [](QChar c) { return c.unicode() > 0xFF; })) {
        Fail(name, "must be Latin-1 text (no character above U+00FF)");
        return std::nullopt;
    }
    return text->toLatin1().toStdString();
}

std::optional<bool> JsonFields::Bool(const QString& name) {
    const QJsonValue v = object_.value(name);
    if (v.isUndefined()) return std::nullopt;
    if (!v.isBool()) {
        Fail(name, "must be true or false");
        return std::nullopt;
    }
    return v.toBool();
}

std::optional<double> JsonFields::Number(const QString& name) {
    const QJsonValue v = object_.value(name);
    if (v.isUndefined()) return std::nullopt;
    if (!v.isDouble()) {
        Fail(name, "must be a number");
        return std::nullopt;
    }
    return v.toDouble();
}

std::optional<std::int64_t> JsonFields::Integer(const QString& name, std::int64_t low, std::int64_t high) {
    const auto number = Number(name);
    if (!number) return std::nullopt;
    // JSON numbers arrive as doubles, so the value is tested for being whole and is compared with
    // the bounds as doubles. For bounds 1 and 1000000000, the values 2.5, 0 and 1000000001 each
    // fail, while 1000000000 passes.
    if (std::trunc(*number) != *number || *number < static_cast<double>(low) || *number > static_cast<double>(high)) {
        Fail(name, QStringLiteral("must be a whole number from %1 to %2").arg(low).arg(high));
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*number);
}

std::optional<QJsonObject> JsonFields::Object(const QString& name) {
    const QJsonValue v = object_.value(name);
    if (v.isUndefined()) return std::nullopt;
    if (!v.isObject()) {
        Fail(name, "must be an object");
        return std::nullopt;
    }
    return v.toObject();
}

void JsonFields::OnlyThese(const QStringList& known) {
    // Every key not in the list is passed to Fail, but only the first one met while iterating the
    // object is kept.
    for (auto it = object_.begin(); it != object_.end(); ++it)
        if (!known.contains(it.key())) Fail(it.key(), "unknown field");
}

}  // namespace zub6::control
