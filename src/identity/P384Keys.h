// Library key objects for P-384, shared by the curve and signature wrappers (source files only).
#pragma once

#include <cstdint>
#include <span>

#include "identity/OpenSslHandles.h"
#include "identity/P384.h"

namespace zub6::ossl {

GroupPtr NewP384Group();

// An EC key holding only a public point; null when the point is rejected on import.
PkeyPtr MakeP384PublicKey(const P384Point& point);

// An EC key pair from a private scalar (its public point computed here); null on any failure.
PkeyPtr MakeP384KeyPair(std::span<const std::uint8_t> scalar);

}  // namespace zub6::ossl
