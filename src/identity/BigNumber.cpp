// Hex conversion of big numbers and the modular inverse through BN.
#include "identity/BigNumber.h"

#include "identity/OpenSslHandles.h"

namespace zub6 {

// Leading zero bytes are skipped, and an empty or all-zero span gives "0". ToHex writes two digits
// per byte, so {0x00, 0x0A, 0x1B} gives "0A1B".
std::string BigNumberHex(std::span<const std::uint8_t> value) {
    std::size_t first = 0;
    while (first < value.size() && value[first] == 0) ++first;
    if (first == value.size()) return "0";
    return ToHex(value.subspan(first));
}

std::optional<Bytes> BigNumberFromHex(std::string_view text) {
    if (text.empty() || !IsHexText(text)) return std::nullopt;
    // Odd-length text gets one leading '0' so FromHex sees whole bytes: "A1B" becomes "0A1B".
    std::string even(text.size() % 2, '0');
    even.append(text);
    auto bytes = FromHex(even);
    if (!bytes) return std::nullopt;
    std::size_t first = 0;
    while (first < bytes->size() && (*bytes)[first] == 0) ++first;
    // Leading zero bytes are dropped, so "00" gives an empty byte string.
    bytes->erase(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(first));
    return bytes;
}

std::optional<Bytes> ModInverse(std::span<const std::uint8_t> a, std::span<const std::uint8_t> modulus) {
    ossl::BnCtxPtr ctx(BN_CTX_new());
    auto bnA = ossl::BnFromBytes(a);
    auto bnN = ossl::BnFromBytes(modulus);
    ossl::BnPtr inverse(BN_new());
    // A zero modulus or a zero a is refused before BN_mod_inverse is asked.
    if (!ctx || !bnA || !bnN || !inverse || BN_is_zero(bnN.get()) || BN_is_zero(bnA.get())) return std::nullopt;
    if (BN_mod_inverse(inverse.get(), bnA.get(), bnN.get(), ctx.get()) == nullptr) return std::nullopt;
    return ossl::BytesFromBn(inverse.get(), BN_num_bytes(bnN.get()));
}

}  // namespace zub6
