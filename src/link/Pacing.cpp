#include "link/Pacing.h"

#include <algorithm>
#include <cmath>

namespace zub6 {
namespace {

constexpr double kRatePieceMs = 10.0;

}  // namespace

Pacing Pacing::Slices(std::size_t bytes, std::int64_t intervalMs) {
    return Pacing{bytes, 0.0, static_cast<double>(intervalMs)};
}

Pacing Pacing::Rate(std::int64_t bytesPerSecond) {
    const double rate = static_cast<double>(std::max<std::int64_t>(bytesPerSecond, 1));
    const auto piece = static_cast<std::size_t>(std::max(1.0, std::ceil(rate * kRatePieceMs / 1000.0)));
    const double pieceMs = static_cast<double>(piece) * 1000.0 / rate;
    return Pacing{piece, pieceMs, pieceMs};
}

Piece PieceOf(const Pacing& pacing, std::size_t index, std::size_t sent, std::size_t total) {
    const std::size_t left = total - std::min(sent, total);
    const double due = pacing.firstMs + static_cast<double>(index) * pacing.intervalMs;
    if (!pacing.Paced() || due >= static_cast<double>(kLongestPacedDeliveryMs))
        return {pacing.Paced() ? kLongestPacedDeliveryMs : 0, left};
    // Rounded up, so a piece never leaves before its time; what the sum's rounding adds (1000.0000001 for
    // three thirds of a second) is not a millisecond more.
    return {static_cast<std::int64_t>(std::ceil(due - 1e-6)), std::min(pacing.pieceBytes, left)};
}

}  // namespace zub6
