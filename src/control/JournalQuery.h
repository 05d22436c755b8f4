// The query of a journal request (GET /journal, GET /journal/count) read from its name=value pairs: the
// filter, and for a listing its limit, wait and format. A value that does not fit is refused naming its
// parameter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/Journal.h"

namespace zub6::control {

enum class JournalFormat { Json, JsonLines };

struct JournalQuery {
    JournalFilter filter;
    std::size_t limit = 1000;  // entries at most
    std::int64_t waitMs = 0;   // how long to hold the answer while nothing matches
    JournalFormat format = JournalFormat::Json;
};

// Which request the query is for: a listing takes limit, wait and format besides the filter.
enum class JournalRequest { Listing, Count };

inline constexpr std::size_t kMostJournalEntries = 10'000;  // the largest `limit`
inline constexpr std::int64_t kLongestJournalWaitMs = 60'000;

// The query, or empty with `problem` naming the parameter ("status: must be two digits ...").
std::optional<JournalQuery> ReadJournalQuery(const std::vector<std::pair<std::string, std::string>>& items,
                                             JournalRequest request, std::string& problem);

}  // namespace zub6::control
