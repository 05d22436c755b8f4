// Vending key registers (sections VKREG01 to VKREG99 of the register file) and the key view table
// (panel.keyView) that lists them. The register list and the free-number search work on the key view,
// so every change to the register file refreshes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/ModuleContext.h"
#include "core/WriteResult.h"
#include "store/SettingsChange.h"

namespace zub6 {

// "VKREG" followed by the number with at least two digits ("%02d"): VKREG07, VKREG12.
std::string RegisterSection(int number);

// The values of one key load record, as the record's tags name them.
struct LoadedKey {
    std::string vk;   // the unwrapped vending key, upper-case hex
    std::string act;  // activation time stamp
    std::string bdt;  // base date time stamp; the register keeps it whole and its year (first 4 characters)
    std::string clm;
    std::string clu;
    std::string dkg;  // decoder key generation algorithm, "02" or "04"
    std::string exp;
    std::string iut;
    std::string ken;
    std::string krn;
    std::string ktc;  // key type "0" to "3"; TYPE is written only for these
    std::string sbm;
    std::string sgc;  // the ten-digit field; the register keeps characters 5 to 10
    std::string ulm;
};

// SM?GA: "PACT...;BDT...;...;VND1;~"; empty when the register does not exist. A one-character number
// gets a leading "0"; any other text is used unchanged ("007" names no register). Usability (VND) follows
// the KEK slot state: as stored, or the one given (the state a key load record was processed in).
std::optional<std::string> AttributeReport(const ModuleContext& ctx, std::string_view registerNumber,
                                           std::optional<std::string_view> slotState = std::nullopt);

// SM?KQ: "N1~N2~..." over the key view's data rows (at most 14 registers); empty when none.
std::string RegisterList(const ModuleContext& ctx);

// The lowest register whose SGC and KRN equal the given texts exactly; 0 when none.
int FindRegister(const ModuleContext& ctx, std::string_view sgc, std::string_view krn);

// The first key view row from 1 to 13 that does not hold its own register number; empty when rows 1 to
// 13 all do (the register list is full).
std::optional<int> FreeRegisterNumber(const ModuleContext& ctx);

// Adds the key's values for register `number` to a change (keys of an earlier record that are not written
// stay) and marks it ACTIVE; one write, so a crash never leaves half a key in a register. The key view is
// refreshed by RefreshKeyView once the change has landed.
void AddLoadedKey(SettingsChange& change, const SettingsPaths& paths, int number, const LoadedKey& key);
// The key stored alone, and the key view refreshed. Failed: the register is unchanged.
WriteResult StoreLoadedKey(ModuleContext& ctx, int number, const LoadedKey& key);

enum class RegisterErase {
    Erased,      // the register existed and is gone
    NotFound,    // no such register (or the number is not a number)
    NotWritten,  // the file could not be read or rewritten: nothing changed
};

// SM?KD: erases the register named by the number text and refreshes the key view.
[[nodiscard]] RegisterErase DeleteRegister(ModuleContext& ctx, std::string_view registerNumber);

// Adds the erasure of every register to a change, so that it lands together with the change's other
// values (the KEK slot of a sanitise, say). The key view is refreshed by RefreshKeyView afterwards.
void EraseAllRegisters(SettingsChange& change, const SettingsPaths& paths);

// STATE = "PENDING" in the register; nothing else changes.
WriteResult MarkPending(const ModuleContext& ctx, int number);

// Titles into row 0, then one row per existing register (VK not "NULL") in ascending number.
// ReadFailure when the register file cannot be read: then the view is as it was.
void FillKeyView(ModuleContext& ctx);
// Empties rows 1 to 99 and fills them again; the titles stay. ReadFailure as FillKeyView.
void RefreshKeyView(ModuleContext& ctx);

}  // namespace zub6
