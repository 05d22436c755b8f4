// A vending key register as the token commands read it, afresh for every command, and the checks
// they make on it.
#pragma once

#include <optional>
#include <string>

#include "core/ModuleContext.h"
#include "sts/DecoderKeys.h"

namespace zub6::sts {

struct TokenRegister {
    int number = 0;
    std::string section;  // "VKREG" + two digits
    std::string vk, baseDate, kt, sgc, ken, krn, iut, dkga, act;
};

// Reads every attribute the token commands use ("NULL" for absent ones).
TokenRegister ReadTokenRegister(const ModuleContext& ctx, int number);

// Issue-until time passed: STATE = "PENDING", 41. Activation time ahead: STATE = "PENDING", 43.
// An IUT or ACT that is not a time (a register that does not exist reads "NULL") is refused with 61.
void CheckIssueAndActivation(ModuleContext& ctx, const TokenRegister& reg);

// The attribute as a number (digits only); 61 when it is not one.
int AttributeNumber(const std::string& value);

// The control block text of the register for a tariff index; 61 when KT, SGC or KRN do not fit it.
std::string RegisterControlBlock(const TokenRegister& reg, int tariff);

// The decoder key by the selection rule; 63 when no rule derives a usable key.
std::string RegisterDecoderKey(const TokenRegister& reg, const std::string& pan, const std::string& control,
                               Algorithm algorithm);

}  // namespace zub6::sts
