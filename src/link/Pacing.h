// A reply delivered in pieces over time instead of at once, as over a slow or fragmenting line: how big
// each piece is and when it falls due. Qt-free, so that the port driver only keeps the time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zub6 {

// The longest a paced delivery takes: what is left of the reply then goes in one piece.
inline constexpr std::int64_t kLongestPacedDeliveryMs = 600'000;

struct Pacing {
    std::size_t pieceBytes = 0;  // 0: not paced, the bytes go at once
    double firstMs = 0;          // the first piece falls due this long after the delivery begins
    double intervalMs = 0;       // each further piece this long after the one before

    bool Paced() const { return pieceBytes > 0; }
    // Pieces of `bytes`, the first at once, each next `intervalMs` after the one before.
    static Pacing Slices(std::size_t bytes, std::int64_t intervalMs);
    // At `bytesPerSecond`: each piece falls due when its last byte would have arrived at that rate. A piece
    // is what the rate carries in about 10 ms, so a fast rate does not need a timer for every byte.
    static Pacing Rate(std::int64_t bytesPerSecond);
};

struct Piece {
    std::int64_t dueMs = 0;  // after the delivery began
    std::size_t bytes = 0;   // how many bytes it carries
};

// Piece `index` (from 0) of a paced delivery of `total` bytes, `sent` of them gone in the pieces before.
// A piece that would fall due after kLongestPacedDeliveryMs falls due then and carries all that is left.
Piece PieceOf(const Pacing& pacing, std::size_t index, std::size_t sent, std::size_t total);

}  // namespace zub6
