// Many POS connections at once against a running module over loopback. Each connection sends a mix of
// commands in mode 1 with a tag of its own for every request (the echo also carries data of its own),
// keeps up to `pipeline` requests in flight, and checks every reply: on its own connection, in order,
// exactly once, with the answer its command gets. One more connection may send a flood of bytes that
// never ends a packet, to show that the module's memory stays flat under it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zub6::hardening {

struct LoadOptions {
    std::uint16_t port = 0;
    int connections = 1;
    double seconds = 2;
    int pipeline = 1;
    std::uint32_t seed = 1;
    std::int64_t floodBytes = 0;  // sent over the run by the extra connection: a TCP header, then no CR
    long modulePid = 0;           // the module's process, whose resident memory is sampled
    int drainMs = 30000;          // how long the replies (and flood bytes) still outstanding at the end may take
};

struct LoadResult {
    std::uint64_t sent = 0;
    std::uint64_t answered = 0;    // right reply, right connection, right order
    std::uint64_t lost = 0;        // never answered
    std::uint64_t duplicated = 0;  // a second reply to a request already answered
    std::uint64_t crossed = 0;     // a reply that belongs to another connection or another request
    std::uint64_t wrong = 0;       // a reply in its place whose text or frame is not the command's answer
    std::uint64_t floodSent = 0;
    std::string firstProblem;       // the first crossed, duplicated or wrong reply, for people
    std::vector<double> latencyUs;  // send to reply, per answered request, sorted
    double seconds = 0;             // first send to last reply
    long rssStartKb = 0;            // the module's resident memory before the first request
    long rssEndKb = 0;              // and after the last reply

    double CommandsPerSecond() const { return seconds > 0 ? static_cast<double>(answered) / seconds : 0; }
    double LatencyPercentileUs(double fraction) const;
};

LoadResult RunLoad(const LoadOptions& options);

// VmRSS of the process in KiB, 0 when it cannot be read.
long ResidentKb(long pid);

}  // namespace zub6::hardening
