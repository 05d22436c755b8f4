// The serial packet matcher over arbitrary byte streams and arrival times.
#include "support/MatcherProperties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zub6::fuzz::CheckMatcher(zub6::MatcherSettings::Serial(), data, size);
    return 0;
}
