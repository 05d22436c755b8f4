// Cryptographic random bytes from the library's generator (not the module's seeded token generator).
#pragma once

#include <cstddef>

#include "core/Hex.h"

namespace zub6 {

// Exactly count bytes; empty when the generator fails.
[[nodiscard]] Bytes RandomBytes(std::size_t count);

}  // namespace zub6
