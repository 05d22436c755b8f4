// The token decoder: any text as the 20 digits under either cipher, and every token the encoder makes
// decodes back to its fields.
//
// Input: an algorithm byte (low bit: MISTY1), 16 key bytes, a class byte, 6 bytes of data block fields,
// then the text to decode.
#include <cstdio>
#include <string>

#include "core/Hex.h"
#include "sts/TokenCodec.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zub6;
    using namespace zub6::sts;
    fuzz::FuzzInput in(data, size);
    const Algorithm algorithm = in.Byte() & 1 ? Algorithm::Misty1 : Algorithm::Sta;
    Bytes key(16);
    for (auto& b : key) b = in.Byte();
    const auto cipher = TokenCipher::Make(algorithm, ToHex(key));
    ZUB6_FUZZ_CHECK(cipher.has_value(), "32 hex digits make a key for either algorithm");

    const unsigned tokenClass = in.Byte() & 1 ? kManagementClass : kCreditClass;
    std::uint64_t fields48 = 0;
    for (int i = 0; i < 6; ++i) fields48 = fields48 << 8 | in.Byte();

    DecodeToken(in.Rest(), *cipher);  // anything at all: a result, never a fault

    const TokenForms token = EncodeToken(tokenClass, fields48, *cipher);
    ZUB6_FUZZ_CHECK(token.digits.size() == 20 && token.hex.size() == 17, "a token has 20 digits and 17 hex digits");
    const DecodedToken back = DecodeToken(token.digits, *cipher);
    ZUB6_FUZZ_CHECK(back.status == DecodeStatus::Ok && back.tokenClass == tokenClass, "an issued token verifies");
    const unsigned subclass = static_cast<unsigned>(fields48 >> 44) & 0xFu;
    ZUB6_FUZZ_CHECK(back.subclass == subclass, "the subclass comes back");
    const bool firstKeyChange = tokenClass == kManagementClass && (subclass == 3 || subclass == 4);
    ZUB6_FUZZ_CHECK(back.tid == (firstKeyChange ? 0u : static_cast<std::uint32_t>(fields48 >> 16) & 0xFFFFFFu),
                    "the TID comes back");
    ZUB6_FUZZ_CHECK(back.amount == (firstKeyChange ? 0u : static_cast<std::uint32_t>(fields48) & 0xFFFFu),
                    "the amount comes back");
    return 0;
}
