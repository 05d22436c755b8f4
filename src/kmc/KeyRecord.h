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

// Loads one record while the slot is in slotState (PENDING or LOADING). The slot moves to LOADING
// whatever becomes of the record, and a key lands in its register together with that move: the reply is
// "SM!KL00N" + register + "~" + attribute report + "~", the key's usability judged by slotState, and its
// attributes are shown in the RichEdit1 pane. A record is refused, once the slot's move is stored, with
// 40 (DKG neither 02 nor 04), 77 (the key does not unwrap, or the record cannot be read) or 28 (no free
// register). What cannot be stored is never reported done: a key (the register file cannot be written,
// or an attribute holds a line break) or the slot's move is refused as not stored.
[[nodiscard]] std::string LoadKeyRecord(ModuleContext& ctx, std::string_view keyRecord, std::string_view slotState);

}  // namespace zub6
