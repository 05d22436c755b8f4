// The register texts of the key-management replies: a register's attribute report ("SM?GA", and the
// reply to a loaded key record) and the list of registers ("SM?KQ"), formed from what the store holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/ModuleContext.h"

namespace zub6 {

// "PACT...;BDT...;...;VND1;~"; nothing when the register does not exist (see ReadRegister for how the
// number text names one). Values that are absent or empty are left out. Usability (VND) is reported
// when the register has a STATE and follows the KEK slot state: as stored, or the one given (the state a
// key load record was processed in).
std::optional<std::string> AttributeReport(const ModuleContext& ctx, std::string_view registerNumber,
                                           std::optional<std::string_view> slotState = std::nullopt);

// "N1~N2~..." over the registers the key view lists; empty when none.
std::string RegisterList(const ModuleContext& ctx);

}  // namespace zub6
