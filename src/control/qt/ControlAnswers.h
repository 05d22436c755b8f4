// What every control-plane handler answers with: the statuses, a JSON answer, an error answer naming
// what is wrong, and the request body read as a JSON object.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <string>

#include "control/qt/HttpTransport.h"

namespace zub6::control {

// The statuses the endpoints answer with.
struct Status {
    static constexpr int Ok = 200;
    static constexpr int Created = 201;
    static constexpr int BadRequest = 400;
    static constexpr int Unauthorized = 401;
    static constexpr int NotFound = 404;
    static constexpr int MethodNotAllowed = 405;
    static constexpr int Conflict = 409;
    static constexpr int InternalServerError = 500;
    static constexpr int ServiceUnavailable = 503;
};

inline HttpAnswer Json(const QJsonObject& object, int status = Status::Ok) {
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json"};
}

inline HttpAnswer Error(int status, const QString& text) { return Json(QJsonObject{{"error", text}}, status); }

// A settings file that could not be written or read: 500, with the reason and the file named apart.
inline HttpAnswer FileError(const std::string& text, const std::string& file) {
    return Json({{"error", QString::fromStdString(text)}, {"file", QString::fromStdString(file)}},
                Status::InternalServerError);
}

// The request body as a JSON object; empty with a 400 answer when it is not one.
std::optional<QJsonObject> BodyObject(const HttpRequest& request, HttpAnswer& refusal);

}  // namespace zub6::control
