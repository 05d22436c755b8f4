/*
 * Reads a request body as a JSON object. On failure it fills a 400 refusal that gives the parse
 * error and its byte offset, or says the JSON is not an object.
 */
#include "control/qt/ControlAnswers.h"

namespace zub6::control {

std::optional<QJsonObject> BodyObject(const HttpRequest& request, HttpAnswer& refusal) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError) {
        refusal = Error(Status::BadRequest,
                        "body: not JSON (" + error.errorString() + " at offset " + QString::number(error.offset) + ")");
        return std::nullopt;
    }
    // An array or a bare value parses but is refused here.
    if (!document.isObject()) {
        refusal = Error(Status::BadRequest, "body: must be a JSON object");
        return std::nullopt;
    }
    return document.object();
}

}  // namespace zub6::control
