// The small seeded pseudo-random generator the module uses for token random fields and counter replies.
// Same seed, same sequence: commands seeded with the same second give the same values.
#pragma once

#include <cstdint>

namespace zub6 {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void Seed(std::uint32_t seed) = 0;
    // A value in [0, bound); bound must be at least 1.
    virtual std::uint32_t Below(std::uint32_t bound) = 0;
};

// Linear congruential generator (multiplier 134775813, increment 1); the high bits scale to the bound.
class SeededRandom final : public RandomSource {
public:
    void Seed(std::uint32_t seed) override { state_ = seed; }
    std::uint32_t Below(std::uint32_t bound) override {
        state_ = state_ * 134775813u + 1u;
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state_) * bound) >> 32);
    }

private:
    std::uint32_t state_ = 0;
};

}  // namespace zub6
