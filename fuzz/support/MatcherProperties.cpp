/*
 * Turns a fuzz input into timed chunks and feeds them to two matchers with the same settings, one
 * whole chunk at a time and one byte at a time. Both must give the same packets, and every packet
 * must have the shape CheckPacket requires.
 */
#include "support/MatcherProperties.h"

#include <string>
#include <vector>

#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace zub6::fuzz {
namespace {

// atMs is the arrival time in milliseconds, summed over the steps so far; bytes point into the
// fuzz input.
struct Chunk {
    std::int64_t atMs;
    std::string_view bytes;
};

void CheckPacket(const MatcherSettings& settings, const std::string& packet) {
    const std::size_t pattern = settings.startPattern.size();
    // Longer than the pattern, so there is room for the closing CR.
    ZUB6_FUZZ_CHECK(packet.size() > pattern, "a packet holds its start pattern and a CR");
    ZUB6_FUZZ_CHECK(packet.size() <= settings.maxPacketBytes, "a packet is never longer than the cap");
    for (std::size_t i = 0; i < pattern; ++i) {
        const auto& expected = settings.startPattern[i];
        // A pattern slot without a value accepts any byte.
        ZUB6_FUZZ_CHECK(!expected || static_cast<std::uint8_t>(packet[i]) == *expected,
                        "a packet begins with its start pattern");
    }
    ZUB6_FUZZ_CHECK(packet.back() == '\r', "a packet ends with CR");
    // The search starts after the pattern, so a CR within the pattern's span is allowed; with a
    // 2-byte pattern, "ABx\r" passes and "ABx\ry\r" fails.
    ZUB6_FUZZ_CHECK(packet.find('\r', pattern) == packet.size() - 1,
                    "a packet ends at the first CR after its start pattern");
}

}  // namespace

void CheckMatcher(const MatcherSettings& settings, const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    std::vector<Chunk> chunks;
    std::int64_t now = 0;
    while (!in.Empty()) {
        // Squared, so one byte spans 1 ms (step 1) up to 65025 ms (step 255).
        const std::int64_t step = in.Byte();
        now += step * step;
        // At the end of the input Byte gives 0 and Take returns fewer bytes than asked, so the
        // last chunk may be short or empty.
        chunks.push_back(Chunk{now, in.Take(in.Byte())});
    }

    // Fed chunk by chunk, and byte by byte with the same arrival times: the same packets.
    PacketMatcher whole(settings), single(settings);
    whole.SetEnabled(true);
    single.SetEnabled(true);
    std::vector<std::string> fromChunks, fromBytes;
    for (const Chunk& chunk : chunks) {
        for (auto& p : whole.Feed(chunk.bytes, chunk.atMs)) fromChunks.push_back(std::move(p));
        // Every single byte keeps its chunk's arrival time, so only the cutting differs between
        // the two matchers.
        for (std::size_t i = 0; i < chunk.bytes.size(); ++i)
            for (auto& p : single.Feed(chunk.bytes.substr(i, 1), chunk.atMs)) fromBytes.push_back(std::move(p));
    }
    // Only the chunk packets are checked; the comparison below holds the byte-fed ones to the same
    // shape.
    for (const auto& packet : fromChunks) CheckPacket(settings, packet);
    ZUB6_FUZZ_CHECK(fromChunks == fromBytes, "how the bytes are cut does not change the packets");
}

}  // namespace zub6::fuzz
