// One wrapped vending key from the KMC (the second value of "SM?KL"): unwrapped with the KEK of the
// last key load request and stored in a register.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/ModuleContext.h"

namespace zub6 {

// The value of a tag in an attribute list: from the end of the tag's first occurrence anywhere in the
// list to the next ";". Empty optional when the tag or its ";" is missing.
std::optional<std::string> NamedAttribute(std::string_view attributes, std::string_view tag);

// The reply: "SM!KL00N" + register + "~" + attribute report + "~", or "SM!KL40" (DKG neither 02 nor
// 04), "SM!KL77" (the key does not unwrap, or the record cannot be read), "SM!KL28" (no free register).
// A refused record writes nothing. Shows the stored attributes in the RichEdit1 pane once stored. A key
// that cannot be stored (the register file cannot be written, or an attribute holds a line break) is
// never reported as loaded: "GL!ER21" and an event log entry, as for any failure no reply code covers.
std::string LoadKeyRecord(ModuleContext& ctx, std::string_view keyRecord);

}  // namespace zub6
