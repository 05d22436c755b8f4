// Random bytes through RAND_bytes.
#include "identity/RandomBytes.h"

#include <climits>

#include <openssl/rand.h>

namespace zub6 {

// Counts above INT_MAX, which RAND_bytes cannot take, give empty. A count of 0 also gives empty,
// without calling the generator.
Bytes RandomBytes(std::size_t count) {
    if (count > INT_MAX) return {};
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) return {};
    return out;
}

}  // namespace zub6
