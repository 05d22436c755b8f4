// Register operations over the register file, and the key view built from it.
#include "store/Registers.h"

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/ComponentNames.h"
#include "core/Numbers.h"

namespace zub6 {
namespace {

// Registers are numbered 1 to 99, and each number is stored in the section RegisterSection builds.
constexpr int kLastRegister = 99;
// The "Register" column of kViewColumns, the one with an empty key, where FillRows writes the
// section name. ListedRegisters and FreeRegisterNumber read the number from its character 5
// onward, after the five letters "VKREG".
constexpr std::size_t kSectionColumn = 2;
// FreeRegisterNumber looks no further than view row 13, so it finds no free number once rows 1 to
// 13 are taken in order.
constexpr std::size_t kLastFreeSearchRow = 13;

// Key view columns: title and the register key shown under it ("" for the section name itself).
struct ViewColumn {
    std::string_view title;
    std::string_view key;
};
// The grid column order: row 0 gets the titles, and each filled row gets the register's value for
// the key under each title.
constexpr std::array<ViewColumn, 11> kViewColumns = {{
    {"VK Type", "TYPE"},
    {"Vending Key", "VK"},
    {"Register", ""},
    {"KT", "KT"},
    {"SGC", "SGC"},
    {"KRN", "KRN"},
    {"BDT", "BASEDATE"},
    {"KEN", "KEN"},
    {"DKGA", "DKGA"},
    {"ACT", "ACT"},
    {"EXP", "IUT"},  // the issue-until time stands under "EXP"
}};

// Any KT other than "0" to "3" gives an empty name, and AddLoadedKey then writes no TYPE key.
std::string_view KeyTypeName(std::string_view kt) {
    if (kt == "0") return "VIDK";
    if (kt == "1") return "VDDK";
    if (kt == "2") return "VUDK";
    if (kt == "3") return "VCDK";
    return {};
}

// Pads to at least two digits: 7 gives "07" and 42 gives "42".
std::string TwoDigits(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

// Characters from `from` (0-based), at most `count`, of a cell; empty when the cell is shorter.
std::string_view CellPart(const std::string& cell, std::size_t from, std::size_t count = std::string_view::npos) {
    // For "VKREG07", from 5 with count 2 gives "07"; a cleared or shorter cell gives an empty
    // view.
    return from < cell.size() ? std::string_view(cell).substr(from, count) : std::string_view();
}

// Rows are packed from row 1 in register order, skipping every register whose VK reads as "NULL".
// With registers 1, 2 and 4, row 3 therefore shows VKREG04.
void FillRows(ModuleContext& ctx, const IniSnapshot& registers) {
    std::size_t row = 1;
    for (int number = 1; number <= kLastRegister; ++number) {
        const std::string section = RegisterSection(number);
        if (registers.Read(section, "VK") == kIniAbsent) continue;
        for (std::size_t column = 0; column < kViewColumns.size(); ++column) {
            const auto key = kViewColumns[column].key;
            // A key missing from a listed register shows as "NULL".
            ctx.panel.keyView.SetCell(row, column, key.empty() ? section : registers.Read(section, key));
        }
        ++row;
    }
}

}  // namespace

std::string RegisterSection(int number) { return "VKREG" + TwoDigits(number); }

RegisterValues::RegisterValues(IniSnapshot registers, std::string section)
    : registers_(std::move(registers)), section_(std::move(section)) {}

// Read answers "NULL" both for a missing key and for a stored "NULL", so ValueExists tells the two
// apart first.
std::optional<std::string> RegisterValues::Value(std::string_view key) const {
    if (!registers_.ValueExists(section_, key)) return std::nullopt;
    return registers_.Read(section_, key);
}

// A one-character number is padded: "7" becomes VKREG07, while "07" is used as it is. The snapshot
// is read once here and moved into the result, so every later Value call looks in this same read.
std::optional<RegisterValues> ReadRegister(const SettingsPaths& paths, std::string_view registerNumber) {
    std::string section = "VKREG";
    if (registerNumber.size() == 1) section += '0';
    section += registerNumber;
    IniSnapshot registers(paths.registers);
    // A header with no keys counts as no register.
    if (!registers.SectionExists(section)) return std::nullopt;
    return RegisterValues(std::move(registers), std::move(section));
}

std::vector<std::int64_t> ListedRegisters(const ModuleContext& ctx) {
    const GridTable& view = ctx.panel.keyView;
    std::vector<std::int64_t> numbers;
    for (std::size_t row = 1; row < view.RowCount(); ++row) {
        // Rows whose Register cell does not parse, such as cleared rows, are skipped.
        if (const auto number = ParseDecimal(CellPart(view.Cell(row, kSectionColumn), 5))) numbers.push_back(*number);
    }
    return numbers;
}

// Returns the lowest register whose SGC and KRN equal the given strings exactly, or 0 when none
// does.
int FindRegister(const ModuleContext& ctx, std::string_view sgc, std::string_view krn) {
    const IniSnapshot registers(ctx.paths.registers);
    for (int number = 1; number <= kLastRegister; ++number) {
        const std::string section = RegisterSection(number);
        if (registers.SectionExists(section) && registers.Read(section, "SGC") == sgc &&
            registers.Read(section, "KRN") == krn)
            return number;
    }
    return 0;
}

std::optional<int> FreeRegisterNumber(const ModuleContext& ctx) {
    const GridTable& view = ctx.panel.keyView;
    for (std::size_t row = 1; row <= kLastFreeSearchRow; ++row) {
        const auto number = ParseDecimal(CellPart(view.Cell(row, kSectionColumn), 5, 2));
        // This relies on the packed rows of FillRows: the first row that does not show its own
        // number marks the first gap. With VKREG01, VKREG02 and VKREG04 listed, it returns 3.
        if (!number || *number != static_cast<std::int64_t>(row)) return static_cast<int>(row);
    }
    return std::nullopt;
}

void AddLoadedKey(SettingsChange& change, const SettingsPaths& paths, int number, const LoadedKey& key) {
    const std::string section = RegisterSection(number);
    const auto add = [&](std::string_view name, std::string_view value) {
        change.Set(paths.registers, section, name, value);
    };
    add("VK", key.vk);
    add("KT", key.ktc);
    // Drops the first four characters and keeps up to six. A value of four characters or fewer is
    // stored empty.
    add("SGC", key.sgc.size() > 4 ? std::string_view(key.sgc).substr(4, 6) : std::string_view());
    if (const auto type = KeyTypeName(key.ktc); !type.empty()) add("TYPE", type);
    add("KRN", key.krn);
    // Keeps the first four characters, or the whole value when it is shorter.
    add("BASEDATE", std::string_view(key.bdt).substr(0, 4));
    add("BASEDATEISO", key.bdt);
    add("KEN", key.ken);
    add("DKGA", key.dkg);
    add("IUT", key.iut);
    add("ACT", key.act);
    add("EXP", key.exp);
    add("CLM", key.clm);
    add("CLU", key.clu);
    add("SBM", key.sbm);
    add("ULM", key.ulm);
    add("STATE", "ACTIVE");
}

WriteResult StoreLoadedKey(ModuleContext& ctx, int number, const LoadedKey& key) {
    SettingsChange change;
    AddLoadedKey(change, ctx.paths, number, key);
    // The view is refreshed whether or not the commit succeeded, so it shows what the file now
    // holds.
    auto stored = change.Commit();
    RefreshKeyView(ctx);
    return stored;
}

RegisterErase DeleteRegister(ModuleContext& ctx, std::string_view registerNumber) {
    const auto number = ParseDigits(registerNumber);
    if (!number) return RegisterErase::NotFound;
    // "7" names VKREG07, and "12" names VKREG12.
    const std::string section =
        *number < 10 ? "VKREG0" + std::to_string(*number) : "VKREG" + std::string(registerNumber);
    bool exists = false;
    try {
        exists = SectionExists(ctx.paths.registers, section);
    } catch (const ReadFailure&) {
        return RegisterErase::NotWritten;  // not read, so not erased: nothing changed
    }
    // A header-only section also counts as not found, so it is left in the file.
    if (!exists) return RegisterErase::NotFound;
    const bool erased = static_cast<bool>(EraseSection(ctx.paths.registers, section));
    RefreshKeyView(ctx);
    return erased ? RegisterErase::Erased : RegisterErase::NotWritten;
}

// The erasures are only added to the caller's change; nothing reaches the disk until that change
// is committed.
void EraseAllRegisters(SettingsChange& change, const SettingsPaths& paths) {
    // One write for all registers, so a crash cannot leave some of them behind.
    for (int number = 1; number <= kLastRegister; ++number)
        change.EraseSection(paths.registers, RegisterSection(number));
}

WriteResult MarkPending(const ModuleContext& ctx, int number) {
    // WriteIniValue creates the section when it is missing, and the key view is not refreshed
    // here.
    return WriteIniValue(ctx.paths.registers, RegisterSection(number), "STATE", "PENDING");
}

void FillKeyView(ModuleContext& ctx) {
    const IniSnapshot registers(ctx.paths.registers);  // first: a file that cannot be read changes no row
    for (std::size_t column = 0; column < kViewColumns.size(); ++column)
        ctx.panel.keyView.SetCell(0, column, std::string(kViewColumns[column].title));
    FillRows(ctx, registers);
    ctx.panel.Changed(component::KeyGrid);
}

void RefreshKeyView(ModuleContext& ctx) {
    const IniSnapshot registers(ctx.paths.registers);  // first: a file that cannot be read changes no row
    // Every possible row is cleared first, so rows of registers erased since the last fill do not
    // linger.
    for (std::size_t row = 1; row <= kLastRegister; ++row) ctx.panel.keyView.ClearRow(row);
    FillRows(ctx, registers);
    ctx.panel.Changed(component::KeyGrid);
}

}  // namespace zub6
