/*
 * Turns a journal request's name=value pairs into a JournalQuery, checking each value against its
 * parameter's rule as it goes. Pairs are read in order, so a later pair with the same name
 * overwrites an earlier one. The first unknown name or unfitting value stops the reading, sets
 * `problem` and gives no query. Anything not given keeps JournalQuery's defaults.
 */
#include "control/JournalQuery.h"

#include "control/FaultRules.h"
#include "core/Numbers.h"

namespace zub6::control {
namespace {

// Plain decimal digits within [low, high].
std::optional<std::int64_t> Number(const std::string& text, std::int64_t low, std::int64_t high) {
    // A parse failure and an out-of-range value both give empty, so the caller refuses both the
    // same way; with low 1, "0" parses but is still refused.
    const auto n = ParseDigits(text);
    if (!n || *n < low || *n > high) return std::nullopt;
    return n;
}

bool TwoDigits(const std::string& text) {
    // Exactly two ASCII digits: "7" and "007" are refused, "00" passes.
    return text.size() == 2 && text[0] >= '0' && text[0] <= '9' && text[1] >= '0' && text[1] <= '9';
}

}  // namespace

std::optional<JournalQuery> ReadJournalQuery(const std::vector<std::pair<std::string, std::string>>& items,
                                             JournalRequest request, std::string& problem) {
    // Limit, wait and format are recognised only here; for a Count request they fall through to
    // the unknown-parameter branch.
    const bool listing = request == JournalRequest::Listing;
    JournalQuery query;
    JournalFilter& filter = query.filter;
    for (const auto& [name, value] : items) {
        // Why the value does not fit; empty when it does.
        std::string why;
        if (name == "since") {
            // Zero is allowed, and the upper bound INT64_MAX keeps the value unchanged by the cast
            // to unsigned.
            const auto n = Number(value, 0, INT64_MAX);
            if (n)
                filter.since = static_cast<std::uint64_t>(*n);
            else
                why = "must be a sequence number (decimal digits)";
        } else if (name == "mnemonic") {
            // Stored before the check; on refusal the whole query is dropped anyway.
            filter.mnemonic = value;
            if (value.empty()) why = "must not be empty";
        } else if (name == "connection") {
            const auto n = Number(value, 0, INT64_MAX);
            if (n)
                filter.connection = static_cast<std::uint64_t>(*n);
            else
                why = "must be a connection number (decimal digits; 0 for the serial line)";
        } else if (name == "transport") {
            if (value == "tcp")
                filter.transport = Transport::Tcp;
            else if (value == "serial")
                filter.transport = Transport::Serial;
            else
                why = "must be tcp or serial";
        } else if (name == "status") {
            filter.status = value;
            if (!TwoDigits(value)) why = "must be the two digits of a reply status (00, 21, ...)";
        } else if (name == "fault") {
            filter.fault = value;
            // Any name ActionNamed accepts passes, and so does "none" besides them.
            if (value != "none" && !ActionNamed(value)) why = "must be a fault action's name, or none";
        } else if (listing && name == "limit") {
            // With kMostJournalEntries at 10,000: limit=0 and limit=10001 are refused, limit=10000
            // is kept.
            const auto n = Number(value, 1, static_cast<std::int64_t>(kMostJournalEntries));
            if (n)
                query.limit = static_cast<std::size_t>(*n);
            else
                why = "must be from 1 to " + std::to_string(kMostJournalEntries);
        } else if (listing && name == "wait") {
            const auto n = Number(value, 0, kLongestJournalWaitMs);
            if (n)
                query.waitMs = *n;
            else
                why = "must be milliseconds from 0 to " + std::to_string(kLongestJournalWaitMs);
        } else if (listing && name == "format") {
            if (value == "json")
                query.format = JournalFormat::Json;
            else if (value == "jsonl")
                query.format = JournalFormat::JsonLines;
            else
                why = "must be json or jsonl";
        } else {
            // The list of accepted names in the message depends on the request, so a count's
            // message leaves out limit, wait and format.
            problem = name + ": unknown query parameter (since, mnemonic, connection, transport, status, fault" +
                      (listing ? ", limit, wait, format)" : ")");
            return std::nullopt;
        }
        // Example: status=5 gives "status: not a valid value: "5"; must be the two digits of a
        // reply status (00, 21, ...)".
        if (!why.empty()) {
            problem = name;
            problem.append(": not a valid value: \"").append(value).append("\"; ").append(why);
            return std::nullopt;
        }
    }
    // With no pairs the defaults come back: limit 1000, no wait, Json.
    return query;
}

}  // namespace zub6::control
