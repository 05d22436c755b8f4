// A paced delivery's pieces: their sizes and when each falls due, for slices and for a rate, and the cap
// on the whole delivery's time.
#include <gtest/gtest.h>

#include <vector>

#include "link/Pacing.h"

namespace zub6 {
namespace {

// Every piece of a delivery of `total` bytes, in order.
std::vector<std::pair<std::int64_t, std::size_t>> Pieces(const Pacing& pacing, std::size_t total) {
    std::vector<std::pair<std::int64_t, std::size_t>> out;
    for (std::size_t sent = 0, index = 0; sent < total; ++index) {
        const Piece piece = PieceOf(pacing, index, sent, total);
        if (piece.bytes == 0) break;
        out.emplace_back(piece.dueMs, piece.bytes);
        sent += piece.bytes;
    }
    return out;
}

using Schedule = std::vector<std::pair<std::int64_t, std::size_t>>;

TEST(Pacing, SlicesGoFirstAtOnceThenOneEachInterval) {
    EXPECT_EQ(Pieces(Pacing::Slices(8, 150), 20), (Schedule{{0, 8}, {150, 8}, {300, 4}}));
    EXPECT_EQ(Pieces(Pacing::Slices(64, 10), 20), (Schedule{{0, 20}}));
}

TEST(Pacing, ARateSendsEachPieceWhenItsLastByteIsDue) {
    // 100 bytes a second: a byte each 10 ms, the last of 5 at 50 ms.
    EXPECT_EQ(Pieces(Pacing::Rate(100), 5), (Schedule{{10, 1}, {20, 1}, {30, 1}, {40, 1}, {50, 1}}));
    // Three a second: never early, so rounded up.
    EXPECT_EQ(Pieces(Pacing::Rate(3), 3), (Schedule{{334, 1}, {667, 1}, {1000, 1}}));
    // A fast rate goes in pieces of about 10 ms, not a timer per byte.
    EXPECT_EQ(Pieces(Pacing::Rate(1'000'000), 25'000), (Schedule{{10, 10'000}, {20, 10'000}, {30, 5'000}}));
}

TEST(Pacing, WhatIsLeftAtTheLongestDeliveryGoesThenInOnePiece) {
    const auto slices = Pieces(Pacing::Slices(1, 60'000), 20);
    ASSERT_EQ(slices.size(), 11u);
    EXPECT_EQ(slices[9], (std::pair<std::int64_t, std::size_t>{540'000, 1}));
    EXPECT_EQ(slices[10], (std::pair<std::int64_t, std::size_t>{kLongestPacedDeliveryMs, 10}));
    const auto slow = Pieces(Pacing::Rate(1), 1000);
    ASSERT_EQ(slow.size(), 600u);
    EXPECT_EQ(slow.back(), (std::pair<std::int64_t, std::size_t>{kLongestPacedDeliveryMs, 401}));
}

}  // namespace
}  // namespace zub6
