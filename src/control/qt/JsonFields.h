// Reading a JSON object's fields by name and type for the control plane's bodies: the first problem
// (a field of the wrong type, out of range, unknown) is kept with the field's name, for a 400 answer.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

namespace zub6::control {

class JsonFields {
public:
    // prefix names the object in problems ("match." for the fields of "match").
    explicit JsonFields(QJsonObject object, QString prefix = {})
        : object_(std::move(object)), prefix_(std::move(prefix)) {}

    // Each returns empty when the field is absent or wrong (then Problem() says which).
    std::optional<QString> String(const QString& name);
    // A string whose every character is one byte on the wire (Latin-1, up to U+00FF), as those bytes.
    std::optional<std::string> Latin1(const QString& name);
    std::optional<bool> Bool(const QString& name);
    std::optional<double> Number(const QString& name);
    // A whole number within [low, high].
    std::optional<std::int64_t> Integer(const QString& name, std::int64_t low, std::int64_t high);
    std::optional<QJsonObject> Object(const QString& name);
    bool Has(const QString& name) const { return object_.contains(name); }
    bool IsNull(const QString& name) const { return object_.value(name).isNull(); }

    // Notes a problem for each field not among the known ones.
    void OnlyThese(const QStringList& known);
    // Notes a problem of the caller's (the first one kept); an empty name takes `what` as it stands.
    void Fail(const QString& name, const QString& what);

    bool Ok() const { return problem_.isEmpty(); }
    const QString& Problem() const { return problem_; }

private:
    QJsonObject object_;
    QString prefix_;
    QString problem_;
};

}  // namespace zub6::control
