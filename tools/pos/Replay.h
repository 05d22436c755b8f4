// Replaying a saved journal (GET /journal?format=jsonl): every request sent again in the saved order, on
// as many connections as the saved run used, and every reply compared, field by field, with the saved one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zub6::pos {

// Bounds on the file read; past any of them nothing is sent.
inline constexpr std::size_t kMaxReplayFileBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxReplayLineBytes = std::size_t{256} << 10;
inline constexpr std::size_t kMaxReplayExchanges = 100'000;

// One saved exchange, as much of a journal entry as a replay needs.
struct SavedExchange {
    std::size_t line = 0;  // in the file, from 1
    std::uint64_t sequence = 0;
    bool serial = false;
    std::uint64_t connection = 0;
    int mode = -1;                     // TCP header mode; -1: the saved packet did not split
    std::string tag;                   // mode 1: the four tag bytes
    std::string request;               // the command text
    std::optional<std::string> reply;  // the reply text the POS got; empty when none
    std::string fault;                 // the fault applied in the saved run; "" for none
};

// Reads the file; empty with `error` naming the file, line and field when it cannot be read or a bound is
// passed.
std::optional<std::vector<SavedExchange>> ReadSavedJournal(const std::string& path, std::string& error);

// A reply cut into the fields a comparison names: 0 is the mnemonic and status ("SM!QD00"), then 1, 2, ...
// the values after them, split on '~' (the empty text after a closing '~' is no field).
std::vector<std::string> ReplyFields(std::string_view text);

struct ReplayTarget {
    std::string host = "127.0.0.1";
    std::uint16_t port = 5100;
    std::optional<std::string> serial;  // the device for exchanges saved from the serial line
    int baud = 9600;
    int timeoutMs = 10000;
    std::set<std::size_t> ignore;  // field numbers left out of the comparison
};

// What a replay found.
enum class ReplayResult {
    Same,          // every compared reply as saved
    Different,     // at least one reply differs, is missing or has a wrong check value
    NoConnection,  // a connection could not be made (or the serial device opened)
};

// Sends every saved request in order and compares the replies, writing each difference and a summary to
// `out`, and why it stopped to `err`.
ReplayResult Replay(const std::vector<SavedExchange>& saved, const ReplayTarget& target, std::ostream& out,
                    std::ostream& err);

}  // namespace zub6::pos
