// A small HTTP client for the control plane's tests, on Qt's network access manager: each call runs a
// local event loop until the answer is in (bounded), so the tests read like a script.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace zub6::control::test {

struct HttpAnswer {
    int status = 0;  // 0: no answer (connection failed or time-out)
    QByteArray body;
    QJsonObject json;  // the body when it is a JSON object
    QByteArray contentType;
};

class HttpClient {
public:
    explicit HttpClient(std::uint16_t port, QByteArray token = {}) : port_(port), token_(std::move(token)) {}

    HttpAnswer Call(const QByteArray& method, const QString& path, const QByteArray& body = {},
                    const std::map<QByteArray, QByteArray>& headers = {});
    HttpAnswer Get(const QString& path) { return Call("GET", path); }

    // A call left running, for a request that waits on the server; Finish collects its answer.
    QNetworkReply* Begin(const QByteArray& method, const QString& path, const QByteArray& body = {});
    static HttpAnswer Finish(QNetworkReply* reply, int timeoutMs = 30000);

private:
    std::uint16_t port_;
    QByteArray token_;
    QNetworkAccessManager manager_;
};

}  // namespace zub6::control::test
