// The journal's endpoints: listing, count, JSON lines and the requests that wait for an entry.
#include "control/qt/ControlServer.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

#include "control/JournalQuery.h"
#include "control/qt/ControlAnswers.h"
#include "control/qt/JsonViews.h"

namespace zub6::control {

namespace {

// The query's name=value pairs, decoded, in their order.
std::vector<std::pair<std::string, std::string>> QueryItems(const QUrl& url) {
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        items.emplace_back(name.toStdString(), value.toLatin1().toStdString());
    return items;
}

}  // namespace

std::optional<ControlServer::Answer> ControlServer::Journal(const HttpRequest& request, Exchange exchange) {
    std::string problem;
    const auto query = ReadJournalQuery(QueryItems(request.url), JournalRequest::Listing, problem);
    if (!query) return Error(Status::BadRequest, QString::fromStdString(problem));
    if (query->waitMs > 0 && plane_.journal.After(query->filter, 1).empty()) {
        if (waiters_.size() >= kMaxWaiters)
            return Error(Status::ServiceUnavailable, "wait: already 64 journal requests waiting");
        auto waiter = std::make_unique<Waiter>();
        waiter->query = *query;
        waiter->timer.setSingleShot(true);
        // Answered from the event loop, not from within the timer's own signal: answering deletes it.
        QObject::connect(&waiter->timer, &QTimer::timeout, &context_, [this, exchange] {
            QMetaObject::invokeMethod(
                &context_, [this, exchange] { Finish(exchange); }, Qt::QueuedConnection);
        });
        waiter->timer.start(static_cast<int>(query->waitMs));
        waiters_.emplace(exchange, std::move(waiter));
        return std::nullopt;
    }
    return JournalAnswer(*query);
}

ControlServer::Answer ControlServer::JournalCount(const HttpRequest& request) const {
    std::string problem;
    const auto query = ReadJournalQuery(QueryItems(request.url), JournalRequest::Count, problem);
    if (!query) return Error(Status::BadRequest, QString::fromStdString(problem));
    return Json({{"count", static_cast<qint64>(plane_.journal.Count(query->filter))},
                 {"last", static_cast<qint64>(plane_.journal.LastSequence())}});
}

// The entries as JSON text, one at a time, so that neither the entries nor their text are held beyond
// the bound: an answer that would pass it is refused, and the test asks for fewer. As JSON lines, the
// same objects one a line.
ControlServer::Answer ControlServer::JournalAnswer(const JournalQuery& query) const {
    constexpr std::size_t kBatch = 256;
    const bool lines = query.format == JournalFormat::JsonLines;
    QByteArray text = lines ? QByteArray() : QByteArray("{\"entries\":[");
    std::size_t taken = 0;
    JournalFilter filter = query.filter;
    while (taken < query.limit) {
        const auto batch = plane_.journal.After(filter, std::min(kBatch, query.limit - taken));
        if (batch.empty()) break;
        for (const auto& entry : batch) {
            const QByteArray one = QJsonDocument(EntryJson(entry)).toJson(QJsonDocument::Compact);
            if (text.size() + one.size() + 32 > kMaxJournalAnswerBytes) {
                return Error(Status::BadRequest, "limit: the answer would be larger than " +
                                                     QString::number(kMaxJournalAnswerBytes) +
                                                     " bytes; ask for fewer entries, or for those after a later since");
            }
            if (!lines && taken > 0) text += ',';
            text += one;
            if (lines) text += '\n';
            ++taken;
        }
        filter.since = batch.back().sequence;
    }
    if (lines) return {Status::Ok, text, "application/x-ndjson"};
    text += "],\"last\":" + QByteArray::number(static_cast<qulonglong>(plane_.journal.LastSequence())) + "}";
    return {Status::Ok, text, "application/json"};
}

void ControlServer::WakeWaiters(const JournalEntry& entry) {
    std::vector<Exchange> ready;
    // Only the new entry is looked at: a waiter had no match when it began to wait.
    for (const auto& [exchange, waiter] : waiters_)
        if (waiter->query.filter.Matches(entry)) ready.push_back(exchange);
    for (const Exchange exchange : ready) Finish(exchange);
}

void ControlServer::Finish(Exchange exchange) {
    const auto it = waiters_.find(exchange);
    if (it == waiters_.end()) return;
    const std::unique_ptr<Waiter> done = std::move(it->second);
    waiters_.erase(it);
    done->timer.stop();
    transport_.Answer(exchange, JournalAnswer(done->query));
}

}  // namespace zub6::control
