/*
 * Drives many pipelined POS connections from one thread and scores every reply. RunLoad opens the
 * peers and an optional flood connection, then loops: it tops up each peer's queue of outstanding
 * requests with kinds drawn at random from Mix, pushes flood bytes without blocking, polls every
 * descriptor for up to 20 ms, and hands each whole reply to Take, which matches it against the
 * front of that peer's queue. Once the send window ends, the loop drains until the queues are
 * empty or drainMs has passed. A last read counts stray extras, and whatever is still queued
 * counts as lost.
 */
#include "support/LoadRun.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>

#include "link/Framing.h"
#include "support/PosConnection.h"

namespace zub6::hardening {
namespace {

using Clock = std::chrono::steady_clock;

// A command of the mix and how its answer is recognised.
struct Kind {
    // Relative frequency in the discrete distribution: the weights sum to 21, so GL?RS is picked
    // with odds 3 in 21 and SM?VC with 1 in 21.
    int weight;
    // Builds the command from the request's unique string; only the echo command uses it.
    std::function<std::string(const std::string& unique)> text;
    std::function<bool(const std::string& reply, const std::string& unique)> fits;
};

// rfind from position 0 can only match at the very start, so this is a prefix test.
bool StartsWith(const std::string& s, std::string_view head) { return s.rfind(head, 0) == 0; }

// The prefix is captured by value, so the returned check outlives the argument.
std::function<bool(const std::string&, const std::string&)> Head(std::string head) {
    return [head](const std::string& reply, const std::string&) { return StartsWith(reply, head); };
}

// Built once on first use; a Request stores its index into this vector, so the order must stay
// fixed for the whole run.
const std::vector<Kind>& Mix() {
    static const std::vector<Kind> mix = {
        {3, [](const std::string&) { return std::string("GL?RS"); },
         [](const std::string& r, const std::string&) { return r == "GL!RS00"; }},
        {3,
         [](const std::string& u) {
             // Echo: a three-digit zero-padded length, then the data; "c0s12" (5 bytes) gives
             // "GL?EC00005c0s12".
             return "GL?EC00" + std::string(3 - std::to_string(u.size()).size(), '0') + std::to_string(u.size()) + u;
         },
         [](const std::string& r, const std::string& u) {
             // The reply must carry the same length and data back byte for byte.
             return r ==
                    "GL!EC00" + std::string(3 - std::to_string(u.size()).size(), '0') + std::to_string(u.size()) + u;
         }},
        {2, [](const std::string&) { return std::string("SM?QD"); }, Head("SM!QD00D")},
        {2, [](const std::string&) { return std::string("SM?ID"); }, Head("SM!ID00")},
        {2, [](const std::string&) { return std::string("SM?CQ"); }, Head("SM!CQ00N")},
        {2, [](const std::string&) { return std::string("SM?GAN1~"); }, Head("SM!GA00")},
        {2, [](const std::string&) { return std::string("SM?KQPMORV-TEST-KMC~"); }, Head("SM!KQ00P")},
        {2, [](const std::string&) { return std::string("SM?QLN0~"); }, Head("SM!QL")},
        {2,
         [](const std::string&) { return std::string("SM?VTN01~N600727000000000009~N01~N07~N71641232036745869810~"); },
         [](const std::string& r, const std::string&) { return r == "SM!VT00N0~N0~N0~H000100~H000001~"; }},
        {1,
         [](const std::string&) { return std::string("SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~"); },
         Head("SM!VC00P")},
    };
    return mix;
}

// One request in flight: kind indexes Mix, unique is the echo data, and sentAt is the start of its
// latency.
struct Request {
    std::string tag;
    std::size_t kind;
    std::string unique;
    Clock::time_point sentAt;
};

// Replies on one connection must come back in send order, so only the front of outstanding is ever
// matched; answeredTags tells a second reply apart from a foreign one.
struct Peer {
    std::unique_ptr<PosConnection> connection;
    std::uint8_t id = 0;
    std::uint32_t nextSeq = 0;
    std::deque<Request> outstanding;
    std::set<std::string> answeredTags;
};

// Four bytes: the connection id, then the low 24 bits of seq, big-endian; id 2 with seq 0x010203
// gives bytes 02 01 02 03. Tags repeat after 2^24 requests on one connection.
std::string Tag(std::uint8_t id, std::uint32_t seq) {
    return {static_cast<char>(id), static_cast<char>(seq >> 16 & 0xFF), static_cast<char>(seq >> 8 & 0xFF),
            static_cast<char>(seq & 0xFF)};
}

// Keeps only the first problem text; the counters still record every case.
void Problem(LoadResult& result, const std::string& what) {
    if (result.firstProblem.empty()) result.firstProblem = what;
}

// A reply that fits a later request rather than the front counts as crossed, and the front stays
// waiting for its own reply.
void Take(Peer& peer, const TcpReply& reply, LoadResult& result, Clock::time_point now) {
    if (!reply.framed || !reply.checkOk || reply.mode != 1) {
        ++result.wrong;
        Problem(result, "unframed or bad reply on connection " + std::to_string(peer.id) + ": " + reply.text);
        return;
    }
    if (!peer.outstanding.empty() && reply.tag == peer.outstanding.front().tag) {
        const Request request = std::move(peer.outstanding.front());
        peer.outstanding.pop_front();
        // Recorded so that any further reply with this tag counts as duplicated.
        peer.answeredTags.insert(request.tag);
        if (!Mix()[request.kind].fits(reply.text, request.unique)) {
            ++result.wrong;
            Problem(result, "reply " + reply.text + " to " + Mix()[request.kind].text(request.unique));
            return;
        }
        ++result.answered;
        // Measured to the moment poll returned, not to the exact arrival of the bytes.
        result.latencyUs.push_back(std::chrono::duration<double, std::micro>(now - request.sentAt).count());
        return;
    }
    if (peer.answeredTags.count(reply.tag)) {
        ++result.duplicated;
        Problem(result, "second reply on connection " + std::to_string(peer.id) + ": " + reply.text);
    } else {
        ++result.crossed;
        Problem(result, "reply with a foreign tag on connection " + std::to_string(peer.id) + ": " + reply.text);
    }
}

}  // namespace

double LoadResult::LatencyPercentileUs(double fraction) const {
    if (latencyUs.empty()) return 0;
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(latencyUs.size() - 1) + 0.5);
    return latencyUs[std::min(at, latencyUs.size() - 1)];
}

// strtol skips the spaces after "VmRSS:" and stops at " kB"; a missing process or line gives 0.
long ResidentKb(long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (StartsWith(line, "VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

LoadResult RunLoad(const LoadOptions& options) {
    LoadResult result;
    // Seeded, so the same seed gives the same sequence of command kinds.
    std::mt19937 random(options.seed);
    std::vector<int> weights;
    for (const auto& kind : Mix()) weights.push_back(kind.weight);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());

    std::vector<Peer> peers;
    for (int i = 0; i < options.connections; ++i) {
        std::string error;
        auto connection = PosConnection::Open(options.port, error);
        // One failed connect ends the run before any traffic; the peers already opened close as
        // the vector is destroyed.
        if (!connection) {
            Problem(result, "cannot connect: " + error);
            return result;
        }
        Peer peer;
        peer.connection = std::move(connection);
        // The id is one byte, so connection ids wrap after 256 connections.
        peer.id = static_cast<std::uint8_t>(i);
        peers.push_back(std::move(peer));
    }
    std::unique_ptr<PosConnection> flood;
    std::int64_t floodLeft = options.floodBytes;
    if (floodLeft > 0) {
        std::string error;
        // If the flood connection cannot open or send its header, the run goes on without a flood.
        flood = PosConnection::Open(options.port, error);
        // A mode 1 header: the packet has begun and waits for a CR that never comes.
        if (!flood || !flood->Send(std::string(kTcpMarker, 3) + std::string("\x01\x00\x00TAG!", 7))) floodLeft = 0;
    }
    const std::string floodChunk(65536, 'A');

    if (options.modulePid) result.rssStartKb = ResidentKb(options.modulePid);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    Clock::time_point lastReply = start;
    bool sending = true;
    Clock::time_point drainUntil{};
    for (;;) {
        const Clock::time_point now = Clock::now();
        // Runs only once: from here on, nothing new is sent and drainUntil stays fixed.
        if (sending && now >= end) {
            sending = false;
            drainUntil = now + std::chrono::milliseconds(options.drainMs);
        }
        std::size_t outstanding = 0;
        for (Peer& peer : peers) {
            // Tops up to the pipeline depth; a connection that has closed gets no more requests.
            while (sending && static_cast<int>(peer.outstanding.size()) < options.pipeline &&
                   !peer.connection->Closed()) {
                // nextSeq is bumped here, so the request tagged with seq 0 carries the unique
                // "c0s1".
                Request request{Tag(peer.id, peer.nextSeq++), pick(random), {}, Clock::now()};
                // A character, not a one-letter string, in front: GCC 12 at -O3 takes "x" + std::string for an
                // overlapping copy (a false -Wrestrict), which the project's -Werror builds refuse.
                request.unique = 'c' + std::to_string(peer.id) + "s" + std::to_string(peer.nextSeq);
                // A failed send leaves the request uncounted and unqueued.
                if (!peer.connection->Send(FrameTcpRequest(Mix()[request.kind].text(request.unique), 1, request.tag)))
                    break;
                peer.outstanding.push_back(std::move(request));
                ++result.sent;
            }
            outstanding += peer.outstanding.size();
        }
        // Stops after the send window once everything is answered and the flood is done, or at the
        // drain deadline at the latest.
        if (!sending && ((outstanding == 0 && floodLeft <= 0) || now >= drainUntil)) break;
        // The flood goes out as fast as the module takes it in.
        while (floodLeft > 0) {
            const auto size = static_cast<std::size_t>(
                std::min<std::int64_t>(floodLeft, static_cast<std::int64_t>(floodChunk.size())));
            // MSG_DONTWAIT keeps a full socket buffer from stalling the reply handling; on EAGAIN
            // the loop breaks and the POLLOUT below wakes the next round.
            const ssize_t n = ::send(flood->Descriptor(), floodChunk.data(), size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                // Any other error gives up on the rest of the flood.
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) floodLeft = 0;
                break;
            }
            floodLeft -= n;
            result.floodSent += static_cast<std::uint64_t>(n);
        }
        std::vector<pollfd> fds;
        for (const Peer& peer : peers) fds.push_back(pollfd{peer.connection->Descriptor(), POLLIN, 0});
        if (floodLeft > 0) fds.push_back(pollfd{flood->Descriptor(), POLLOUT, 0});
        ::poll(fds.data(), fds.size(), 20);
        // All replies read in this round share one timestamp.
        const Clock::time_point arrived = Clock::now();
        for (Peer& peer : peers) {
            peer.connection->ReadAvailable();
            while (auto reply = peer.connection->NextReply()) {
                Take(peer, *reply, result, arrived);
                lastReply = arrived;
            }
        }
    }
    // Anything that still arrives now is a reply too many.
    for (Peer& peer : peers) {
        // Peers with nothing outstanding get 50 ms for stray replies; the others only have what
        // has already arrived read.
        while (auto reply = peer.connection->WaitReply(peer.outstanding.empty() ? 50 : 0))
            Take(peer, *reply, result, Clock::now());
        // Whatever is still queued after the drain was never answered.
        result.lost += peer.outstanding.size();
    }
    // Time from start to the last reply; with no reply at all it is 0, and CommandsPerSecond then
    // reports 0.
    result.seconds = std::chrono::duration<double>(lastReply - start).count();
    if (options.modulePid) result.rssEndKb = ResidentKb(options.modulePid);
    // LatencyPercentileUs depends on this sort.
    std::sort(result.latencyUs.begin(), result.latencyUs.end());
    return result;
}

}  // namespace zub6::hardening
