// The key load's view of the P-384 operations: text checks on the stored keys and the shared secret Z.
#include "kmc/KeyAgreement.h"

namespace zub6 {

std::optional<P384Point> ValidPublicKey(std::string_view publicKey) {
    auto point = P384PointFromText(publicKey);
    if (!point || !P384IsValidPublicKey(*point)) return std::nullopt;
    return point;
}

bool KeyPairMatches(std::string_view publicKey, std::string_view privateScalar) {
    const auto scalar = P384PrivateScalarFromHex(privateScalar);
    const auto computed = scalar ? P384MultiplyBase(*scalar) : std::nullopt;
    return computed && P384PointText(*computed) == publicKey;
}

std::optional<Bytes> SharedSecretZ(std::span<const std::uint8_t> ephemeralScalar,
                                   std::span<const std::uint8_t> staticScalar, const P384Point& peer) {
    auto z = P384SharedSecret(ephemeralScalar, peer);
    const auto zs = P384SharedSecret(staticScalar, peer);
    if (!z || !zs) return std::nullopt;
    z->insert(z->end(), zs->begin(), zs->end());
    return z;
}

}  // namespace zub6
