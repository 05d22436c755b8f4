// The checks shared by the credit and management token commands: subclass and amount fields, key expiry
// and RTC window.
#pragma once

#include <cstdint>

#include "core/ModuleContext.h"
#include "sts/CommandFields.h"
#include "sts/TokenRegister.h"

namespace zub6::sts {

// Fixed meter number used for registers of key type 3.
inline constexpr const char* kKeyType3Meter = "00727000000000009";

// The token subclass: two decimal digits (else 61), at most 15, the most the token's four bits hold (else 63).
int SubclassField(CommandFields& fields);

// Credit amount: 4 hex digits below subclass 4, else 6; longer 61, odd count 63.
std::uint32_t CreditAmount(CommandFields& fields, int subclass);
// Management amount: at most 4 hex digits and an even count, else 63.
std::uint32_t ManagementAmount(CommandFields& fields);

// With "Check KEN Value" ticked: the TID's top byte must lie below the register's KEN, else 41.
void CheckKeyExpiry(const ModuleContext& ctx, const TokenRegister& reg, std::uint32_t tid);

// With "Use RTC Window" ticked: the TID's time (minutes from 1 January of the base date year) must lie
// within the window of days of now, else 44. A window of 0 or less switches the check off unless
// windowAlwaysCompared.
void CheckRtcWindow(const ModuleContext& ctx, const TokenRegister& reg, std::uint32_t tid, bool windowAlwaysCompared);

}  // namespace zub6::sts
