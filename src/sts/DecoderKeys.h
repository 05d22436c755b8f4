// Decoder keys: derived for every token from a register's vending key, the meter number and the
// register's key attributes (legacy rule, DKGA02 over DES, DKGA04 over HMAC-SHA-256).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sts/TokenCipher.h"

namespace zub6::sts {

// Key type, supply group code, tariff index, key revision number, "FFFFFF": 16 characters.
// Empty when a part does not have its width (KT and KRN one digit, SGC six, tariff two).
std::string ControlBlockText(std::string_view kt, std::string_view sgc, std::string_view tariff, std::string_view krn);

// 0: not a legacy meter; 1: legacy by decoder reference number; 2: legacy by key type 3 and SGC.
// pan: 17 decimal digits; control: as ControlBlockText.
int IsLegacyMeter(std::string_view pan, std::string_view control, Algorithm algorithm);

// 16 upper-case hex digits; empty when the vending key has fewer than 16 hex digits or the inputs are
// not hex.
std::optional<std::string> DeriveLegacy(std::string_view pan, std::string_view control, std::string_view vk);
std::optional<std::string> DeriveDkga02(std::string_view pan, std::string_view control, std::string_view vk);

// The HMAC-SHA-256 derivation. Output: 8 bytes for STA, 16 for MISTY1, or outputBytes when given,
// never more than the vending key's own length in bytes. Empty when the vending key is not hex.
std::optional<std::string> DeriveDkga04(std::string_view pan, std::string_view control, std::string_view vk,
                                        std::string_view baseDate, Algorithm algorithm,
                                        std::optional<std::size_t> outputBytes = std::nullopt);

struct KeyRegisterInputs {
    std::string vk;
    std::string baseDate;
    int dkga = 0;
};

// The legacy rule first, then DKGA 2 or 4. Empty when no rule applies or the key material is unusable.
std::optional<std::string> SelectDecoderKey(std::string_view pan, std::string_view control,
                                            const KeyRegisterInputs& reg, Algorithm algorithm);

}  // namespace zub6::sts
