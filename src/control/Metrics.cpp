/*
 * Keeps in-memory counters of POS exchanges and renders them as Prometheus text. Record is called
 * once per exchange and counts commands by (mnemonic, status) pair, faults by action, and, for
 * exchanges with a reply, the reply-time histogram. RecordIssued separately counts tokens from the
 * module's own successful reply to a token-issuing command. Text walks the ordered maps, so series
 * come out sorted by label, and turns per-bucket counts cumulative. Clear swaps in a fresh object.
 */
#include "control/Metrics.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "control/Journal.h"
#include "link/CommandTable.h"
#include "link/Framing.h"

namespace zub6::control {
namespace {

// A label from the POS's own bytes: a mnemonic of the command tables, anything else "other", so a peer
// sending made-up commands cannot grow the label set.
std::string MnemonicLabel(std::string_view request) {
    // substr clamps, so a request shorter than kMnemonicLength yields its whole text for
    // IsKnownMnemonic to judge.
    const std::string_view m = request.substr(0, kMnemonicLength);
    return IsKnownMnemonic(m) ? std::string(m) : std::string("other");
}

// The two digits after the reply's mnemonic ("00", "21"), "none" for no reply, "other" when not digits.
std::string StatusLabel(const std::optional<std::string>& reply) {
    if (!reply) return "none";
    // When ReplyStatus gives empty, the label becomes "other".
    return ReplyStatus(reply).value_or("other");
}

// Token class of what the command issues (0 credit, 2 management and key change); empty for others.
std::optional<int> IssuedClass(std::string_view mnemonic) {
    // Class 0 covers the two credit commands and class 2 the four management and key-change ones;
    // any other mnemonic, even a known one, counts no tokens.
    if (mnemonic == "SM?VC" || mnemonic == "SM?MC") return 0;
    if (mnemonic == "SM?VM" || mnemonic == "SM?MM" || mnemonic == "SM?VK" || mnemonic == "SM?MK") return 2;
    return std::nullopt;
}

// Tokens in a reply: each comes as a field of 20 decimal digits ("P" and the digits a customer types).
std::uint64_t TokensIn(std::string_view reply) {
    std::uint64_t count = 0;
    std::size_t at = 0;
    // Each 'P' starts a candidate field running to the next '~'; only a field of exactly 20 digits
    // counts, so "P12345678901234567890~P12~" counts 1.
    while ((at = reply.find('P', at)) != std::string_view::npos) {
        const std::size_t end = reply.find('~', at);
        // With no '~' after the 'P', the field is the rest of the reply.
        const std::string_view field = reply.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
        if (field.size() == 20 && std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
            ++count;
        // Searching resumes at the '~', so a 'P' inside a rejected field never starts a field of
        // its own; with no '~' left the loop ends.
        at = end == std::string_view::npos ? reply.size() : end;
    }
    return count;
}

}  // namespace

void Metrics::Record(std::string_view request, const std::optional<std::string>& reply, std::int64_t micros,
                     std::string_view fault) {
    const std::string mnemonic = MnemonicLabel(request);
    const std::string status = StatusLabel(reply);
    ++commands_[{mnemonic, status}];
    if (!fault.empty()) ++faults_[std::string(fault)];
    // Without a reply only the command and fault counts move; the histogram, sum and count cover
    // replies alone.
    if (!reply) return;
    const double seconds = static_cast<double>(micros) / 1e6;
    ++replies_;
    replySeconds_ += seconds;
    // lower_bound finds the first bound not below the time, so a time equal to a bound lands in
    // that bucket and 0.003 s lands in the 0.005 bucket. Times above 5 s enter no bucket.
    const auto bucket = std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds);
    if (bucket != kBuckets.end()) ++buckets_[static_cast<std::size_t>(bucket - kBuckets.begin())];
}

bool Metrics::IssuesTokens(std::string_view request) {
    return IssuedClass(request.substr(0, kMnemonicLength)).has_value();
}

void Metrics::RecordIssued(std::string_view request, std::string_view replyText) {
    const auto tokenClass = IssuedClass(request.substr(0, kMnemonicLength));
    // Only a reply whose two characters after the mnemonic are "00" counts; a shorter reply or any
    // other status adds nothing.
    if (!tokenClass || replyText.size() < kMnemonicLength + 2 || replyText.substr(kMnemonicLength, 2) != "00") return;
    tokens_[*tokenClass] += TokensIn(replyText);
}

std::string Metrics::Text(const Gauges& gauges) const {
    std::ostringstream out;
    out << "# HELP zub6_commands_total POS commands by mnemonic and reply status.\n"
        << "# TYPE zub6_commands_total counter\n";
    for (const auto& [key, count] : commands_)
        out << "zub6_commands_total{mnemonic=\"" << key.first << "\",status=\"" << key.second << "\"} " << count
            << "\n";

    out << "# HELP zub6_reply_seconds Time from taking up a POS command to delivering its reply.\n"
        << "# TYPE zub6_reply_seconds histogram\n";
    // The running sum turns per-bucket counts into counts at or below each bound: per-bucket
    // counts 2, 0, 3 print as 2, 2, 5.
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        cumulative += buckets_[i];
        out << "zub6_reply_seconds_bucket{le=\"" << kBuckets[i] << "\"} " << cumulative << "\n";
    }
    // +Inf is replies_, which also takes in the times above 5 s that no bucket holds.
    out << "zub6_reply_seconds_bucket{le=\"+Inf\"} " << replies_ << "\n"
        << "zub6_reply_seconds_sum " << replySeconds_ << "\n"
        << "zub6_reply_seconds_count " << replies_ << "\n";

    out << "# HELP zub6_tokens_issued_total Tokens issued by token class.\n"
        << "# TYPE zub6_tokens_issued_total counter\n";
    for (const auto& [tokenClass, count] : tokens_)
        out << "zub6_tokens_issued_total{class=\"" << tokenClass << "\"} " << count << "\n";

    out << "# HELP zub6_faults_applied_total Fault rules applied by action.\n"
        << "# TYPE zub6_faults_applied_total counter\n";
    for (const auto& [action, count] : faults_)
        out << "zub6_faults_applied_total{action=\"" << action << "\"} " << count << "\n";

    out << "# HELP zub6_pos_connections Open POS connections over TCP.\n"
        << "# TYPE zub6_pos_connections gauge\n"
        << "zub6_pos_connections " << gauges.openConnections << "\n";
    // The counter gauge is left out entirely when the stored value is not a number.
    if (gauges.counter) {
        out << "# HELP zub6_counter The module's stored counter value.\n"
            << "# TYPE zub6_counter gauge\n"
            << "zub6_counter " << *gauges.counter << "\n";
    }
    return out.str();
}

}  // namespace zub6::control
