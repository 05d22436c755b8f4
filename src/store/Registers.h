// Vending key registers (sections VKREG01 to VKREG99 of the register file) and the key view table
// (panel.keyView) that lists them. The listed registers and the free-number search work on the key view,
// so every change to the register file refreshes it. The store hands back values; the replies that carry
// them are formed by the commands (kmc/RegisterReport.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ModuleContext.h"
#include "core/WriteResult.h"
#include "store/IniFile.h"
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

// The values of one register as stored.
class RegisterValues {
public:
    RegisterValues(IniSnapshot registers, std::string section);
    // The value under the key, blanks trimmed; nothing when the register has no such key.
    std::optional<std::string> Value(std::string_view key) const;

private:
    IniSnapshot registers_;
    std::string section_;
};

// The register a number text names: a one-character number gets a leading "0"; any other text is used
// unchanged ("007" names no register). Nothing when the register does not exist.
std::optional<RegisterValues> ReadRegister(const SettingsPaths& paths, std::string_view registerNumber);

// The register numbers in the key view's data rows, in row order (at most 14 registers).
std::vector<std::int64_t> ListedRegisters(const ModuleContext& ctx);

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
