// The properties every packet matcher keeps, whatever bytes arrive and however they are cut.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/PacketMatcher.h"

namespace zub6::fuzz {

// The input is a series of chunks: a time step byte (the square of it in milliseconds passes before the
// chunk arrives, so both time-outs are reachable), a length byte, then that many bytes.
void CheckMatcher(const MatcherSettings& settings, const std::uint8_t* data, std::size_t size);

}  // namespace zub6::fuzz
