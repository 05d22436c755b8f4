/*
 * Sends requests to the control plane on loopback at the client's port and turns each reply into
 * an HttpAnswer. Call builds the request with a JSON content type, a bearer token when one was
 * given and the caller's headers, then blocks in Finish for up to 15 s. Begin sends the same way
 * but hands back the running reply, so a test can act while the server holds the request. Finish
 * later collects the answer and then disposes of the reply, so the pointer is dead afterwards.
 */
#include "support/HttpClient.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace zub6::control::test {

QNetworkReply* HttpClient::Begin(const QByteArray& method, const QString& path, const QByteArray& body) {
    QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1%2").arg(port_).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token_.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token_);
    return manager_.sendCustomRequest(request, method, body);
}

HttpAnswer HttpClient::Finish(QNetworkReply* reply, int timeoutMs) {
    // A reply that is already done skips the loop; otherwise the loop quits on whichever comes
    // first, the finished signal or the single-shot timer.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    HttpAnswer answer;
    // On time-out the answer keeps its defaults: status 0, empty body and JSON.
    if (reply->isFinished()) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        // A body that is not a JSON object leaves json empty.
        answer.json = QJsonDocument::fromJson(answer.body).object();
    }
    // Aborting stops a reply still running after the time-out; deleteLater frees it when an event
    // loop next runs, so callers must not touch it again.
    reply->abort();
    reply->deleteLater();
    return answer;
}

HttpAnswer HttpClient::Call(const QByteArray& method, const QString& path, const QByteArray& body,
                            const std::map<QByteArray, QByteArray>& headers) {
    QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1%2").arg(port_).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token_.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token_);
    // Set after the token, so an Authorization entry here replaces it.
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    return Finish(manager_.sendCustomRequest(request, method, body), 15000);
}

}  // namespace zub6::control::test
