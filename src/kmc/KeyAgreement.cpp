// The key load's view of the P-384 operations: keys and scalars as hex text in, hex text out.
#include "kmc/KeyAgreement.h"

#include "identity/BigNumber.h"
#include "identity/P384.h"

namespace zub6 {

bool ValidatePublicKey(std::string_view publicKey) {
    const auto point = P384PointFromText(publicKey);
    return point && P384IsValidPublicKey(*point);
}

std::optional<std::string> PublicKeyOf(std::string_view privateScalar) {
    const auto scalar = P384PrivateScalarFromHex(privateScalar);
    if (!scalar) return std::nullopt;
    const auto point = P384MultiplyBase(*scalar);
    if (!point) return std::nullopt;
    return P384PointText(*point);
}

bool KeyPairMatches(std::string_view publicKey, std::string_view privateScalar) {
    const auto computed = PublicKeyOf(privateScalar);
    return computed && *computed == publicKey;
}

std::string EcdhSharedSecret(std::string_view privateScalar, std::string_view peerPublicKey) {
    const auto scalar = P384PrivateScalarFromHex(privateScalar);
    const auto peer = P384PointFromText(peerPublicKey);
    if (!scalar || !peer) return {};
    const auto secret = P384SharedSecret(*scalar, *peer);
    return secret && secret->size() == kP384Bytes ? ToHex(*secret) : std::string();
}

std::optional<std::string> GenerateP384Scalar() {
    const auto scalar = GenerateP384PrivateScalar();
    if (!scalar) return std::nullopt;
    return BigNumberHex(*scalar);
}

}  // namespace zub6
