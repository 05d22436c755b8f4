// Independent checks of identity strings and public-key records for the tests: they parse the text and
// recompute fingerprint, check value and signature through OpenSslReference, never through the module.
// Each returns "" when the text passes, otherwise what is wrong.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zub6::test {

std::vector<std::string> SplitAt(std::string_view text, char separator);

std::string IdentityStringProblem(std::string_view identity, std::string_view publicKeyText);

// The signature must be r and s of 96 digits each, verified with the signer's public key.
std::string RecordProblem(std::string_view record, std::string_view signerPublicKeyText);

}  // namespace zub6::test
