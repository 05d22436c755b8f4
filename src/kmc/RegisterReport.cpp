// Register values as report fields: the tag each stored key is reported under, in report order.
#include "kmc/RegisterReport.h"

#include <array>

#include "kmc/KekSlot.h"
#include "store/Registers.h"

namespace zub6 {
namespace {

struct ReportField {
    std::string_view key;
    std::string_view tag;
};
constexpr std::array<ReportField, 12> kReportFields = {{
    {"ACT", "PACT"},
    {"BASEDATEISO", "BDT"},
    {"CLM", "CLM"},
    {"CLU", "CLU"},
    {"DKGA", "DKG"},
    {"IUT", "IUT"},
    {"KEN", "KEN"},
    {"KRN", "KRN"},
    {"KT", "KTC"},
    {"SBM", "SBM"},
    {"SGC", "SGC0000"},  // the six-digit code stands as a ten-digit field
    {"ULM", "ULM"},
}};

}  // namespace

std::optional<std::string> AttributeReport(const ModuleContext& ctx, std::string_view registerNumber,
                                           std::optional<std::string_view> slotState) {
    const auto stored = ReadRegister(ctx.paths, registerNumber);
    if (!stored) return std::nullopt;

    std::string report;
    for (const auto& field : kReportFields) {
        const auto value = stored->Value(field.key);
        if (!value || value->empty()) continue;
        report.append(field.tag).append(*value).append(";");
    }
    if (const auto state = stored->Value("STATE")) {
        const std::string slot = slotState ? std::string(*slotState) : ReadKekSlot(ctx).state;
        const bool usable = (slot == kek::kActive || slot == kek::kPending) && *state == kek::kActive;
        report += usable ? "VND1;~" : "VND0;~";
    }
    return report;
}

std::string RegisterList(const ModuleContext& ctx) {
    std::string list;
    // A character, not a one-letter string, in front: GCC 12 at -O3 takes "x" + std::string for an
    // overlapping copy (a false -Wrestrict), which the project's -Werror builds refuse.
    for (const std::int64_t number : ListedRegisters(ctx)) list += 'N' + std::to_string(number) + "~";
    return list;
}

}  // namespace zub6
