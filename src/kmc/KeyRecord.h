// One wrapped vending key from the KMC (the second value of "SM?KL"): unwrapped with the KEK of the
// last key load request and stored in a register.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/ModuleContext.h"
#include "store/Registers.h"

namespace zub6 {

// The value of a tag in an attribute list: from the end of the tag's first occurrence anywhere in the
// list to the next ";". Empty optional when the tag or its ";" is missing.
std::optional<std::string> NamedAttribute(std::string_view attributes, std::string_view tag);

// An authentic key record's key, with the register it goes to: the register holding the same SGC and
// KRN, else the first free one.
struct KeyForRegister {
    int number = 0;
    LoadedKey key;
    std::string sgn;  // the record's SGN attribute, shown but not stored
};

// Opens the record: the key, or the reply that refuses the record: "SM!KL40" (DKG neither 02 nor 04),
// "SM!KL77" (the key does not unwrap, or the record cannot be read), "SM!KL28" (no free register).
// Writes nothing.
std::variant<KeyForRegister, std::string> OpenKeyRecord(ModuleContext& ctx, std::string_view keyRecord);

// For a key now stored: shows its attributes in the RichEdit1 pane and answers "SM!KL00N" + register +
// "~" + attribute report + "~", its usability judged by the slot state the record was processed in.
std::string KeyLoadedReply(ModuleContext& ctx, const KeyForRegister& loaded, std::string_view slotState);

// The record opened and its key stored alone (no slot transition): the reply above. A key that cannot
// be stored (the register file cannot be written, or an attribute holds a line break) is never reported
// as loaded: "GL!ER21" and an event log entry, as for any failure no reply code covers.
std::string LoadKeyRecord(ModuleContext& ctx, std::string_view keyRecord);

}  // namespace zub6
