/*
 * Writes a fault rule's match as JSON and reads it back. Reading is nested: ReadMatch checks the
 * match object with JsonFields prefixed "match.", and ReadRequest checks the request object with
 * the prefix "match.request.". Each level passes its first problem, already prefixed, up to its
 * caller's fields under an empty name. The tag travels as eight hex digits, and the request
 * pattern is compiled as it is read, so a bad expression is refused at once.
 */
#include "control/qt/RuleMatchJson.h"

#include <span>

#include "core/Hex.h"

namespace zub6::control {
namespace {

QString Latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The largest whole number a JSON number holds exactly.
constexpr std::int64_t kLargestExact = (std::int64_t{1} << 53) - 1;

void ReadRequest(const QJsonObject& object, RequestMatch& request, JsonFields& fields) {
    JsonFields r(object, "match.request.");
    r.OnlyThese({"equals", "startsWith", "contains", "matches"});
    // Each text predicate is optional, and an absent one stays empty.
    request.equals = r.Latin1("equals");
    request.startsWith = r.Latin1("startsWith");
    request.contains = r.Latin1("contains");
    if (const auto pattern = r.Latin1("matches")) {
        std::string problem;
        // Compile returns empty and fills problem when the expression does not compile, and that
        // text is noted under "matches".
        request.matches = RequestPattern::Compile(*pattern, problem);
        if (!request.matches) r.Fail("matches", QString::fromStdString(problem));
    }
    // An empty request object is refused, but only when no field failed. For example, {"equals":
    // 5} reports "must be a string" rather than this message.
    if (r.Ok() && !request.Any())
        r.Fail({}, "match.request: give one or more of equals, startsWith, contains, matches");
    // The problem is passed up with an empty name because it already starts with "match.request."
    // and would otherwise be prefixed again.
    if (!r.Ok()) fields.Fail({}, r.Problem());
}

}  // namespace

QJsonObject MatchJson(const FaultRule& rule) {
    // mnemonic and transport are always written; the other keys appear only when the rule sets
    // them.
    QJsonObject match{{"mnemonic", Latin1(rule.mnemonic)},
                      {"transport", Latin1(std::string(TransportMatchName(rule.transport)))}};
    if (rule.connection) match.insert("connection", static_cast<qint64>(*rule.connection));
    if (rule.peer) match.insert("peer", Latin1(*rule.peer));
    if (rule.tag) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(rule.tag->data());
        match.insert("tag", QString::fromStdString(ToHex(std::span(bytes, rule.tag->size()))));
    }
    const RequestMatch& r = rule.request;
    if (r.Any()) {
        QJsonObject request;
        if (r.equals) request.insert("equals", Latin1(*r.equals));
        if (r.startsWith) request.insert("startsWith", Latin1(*r.startsWith));
        if (r.contains) request.insert("contains", Latin1(*r.contains));
        // The pattern is shown as its source text, which ReadRequest compiles again when the rule
        // is read back.
        if (r.matches) request.insert("matches", Latin1(r.matches->Text()));
        match.insert("request", request);
    }
    return match;
}

void ReadMatch(const QJsonObject& object, FaultRule& rule, JsonFields& fields) {
    JsonFields m(object, "match.");
    m.OnlyThese({"mnemonic", "transport", "connection", "peer", "tag", "request"});
    if (const auto mnemonic = m.Latin1("mnemonic")) rule.mnemonic = *mnemonic;
    if (const auto transport = m.String("transport")) {
        if (const auto named = TransportMatchNamed(transport->toStdString()))
            rule.transport = *named;
        else
            m.Fail("transport", "unknown value \"" + *transport + "\" (tcp, serial, any)");
    }
    // Connection ids range from 0 to 2^53−1 (9007199254740991), the largest whole number a JSON
    // number holds exactly.
    if (const auto connection = m.Integer("connection", 0, kLargestExact))
        rule.connection = static_cast<std::uint64_t>(*connection);
    // Assigned directly, so an absent or wrongly typed peer leaves the rule's peer empty.
    rule.peer = m.Latin1("peer");
    if (const auto tag = m.String("tag")) {
        const auto bytes = FromHex(tag->toStdString());
        // Both tests are needed: the text must have eight characters and FromHex must succeed.
        // "0A1B2C3D" becomes four bytes, while "0A1B2C" or "0A1B2CZZ" is refused.
        if (tag->size() == 8 && bytes)
            rule.tag = std::string(bytes->begin(), bytes->end());
        else
            m.Fail("tag", "8 hex digits (the four tag bytes), not \"" + *tag + "\"");
    }
    if (const auto request = m.Object("request")) ReadRequest(*request, rule.request, m);
    if (!m.Ok()) fields.Fail({}, m.Problem());
}

}  // namespace zub6::control
