/*
 * Reads a vending key register's attributes from the register INI file into TokenRegister, and
 * runs the checks a token command makes on it. Each check that fails calls Refuse or throws
 * Refusal, which ends the command with a reply code. Time checks also try to mark the register
 * PENDING first.
 */
#include "sts/TokenRegister.h"

#include <cstdio>

#include "core/DateTime.h"
#include "store/IniFile.h"
#include "store/Registers.h"
#include "sts/CommandFields.h"

namespace zub6::sts {

TokenRegister ReadTokenRegister(const ModuleContext& ctx, int number) {
    TokenRegister r;
    r.number = number;
    r.section = RegisterSection(number);
    // Every attribute comes from the same registers file and the same section, named by
    // RegisterSection for the number.
    const auto read = [&](std::string_view key) { return ReadIniValue(ctx.paths.registers, r.section, key); };
    r.vk = read("VK");
    r.baseDate = read("BASEDATE");
    r.kt = read("KT");
    r.sgc = read("SGC");
    r.ken = read("KEN");
    r.krn = read("KRN");
    r.iut = read("IUT");
    r.dkga = read("DKGA");
    r.act = read("ACT");
    return r;
}

namespace {

// The register is marked PENDING and the command refused with its code; a mark that cannot be stored is
// noted in the event log (the refusal stands either way).
[[noreturn]] void RefuseAndMarkPending(ModuleContext& ctx, const TokenRegister& reg, ReplyCode code) {
    // If the PENDING mark cannot be stored, a Refusal with the same code and a message naming the
    // section is thrown. Otherwise Refuse ends the command.
    if (!MarkPending(ctx, reg.number)) throw Refusal(code, "Register " + reg.section + " state not stored");
    Refuse(code);
}

}  // namespace

void CheckIssueAndActivation(ModuleContext& ctx, const TokenRegister& reg) {
    // The clock is read once, so IUT and ACT are compared against the same moment.
    const DateTime now = ctx.clock.Now();
    // An empty attribute skips its check. IUT is checked before ACT, so a register that fails both
    // reports 41.
    if (!reg.iut.empty()) {
        const auto iut = ParseIsoTime(reg.iut);
        if (!iut) Refuse(ReplyCode::NotANumber);
        if (*iut < now) RefuseAndMarkPending(ctx, reg, ReplyCode::KeyExpired);
    }
    if (!reg.act.empty()) {
        const auto act = ParseIsoTime(reg.act);
        if (!act) Refuse(ReplyCode::NotANumber);
        if (*act > now) RefuseAndMarkPending(ctx, reg, ReplyCode::KeyNotYetActive);
    }
}

int AttributeNumber(const std::string& value) {
    const auto v = FieldNumber(value);
    if (!v) Refuse(ReplyCode::NotANumber);
    return *v;
}

std::string RegisterControlBlock(const TokenRegister& reg, int tariff) {
    char ti[8];
    // The tariff is written with at least two digits: 5 gives "05", and 123 gives "123".
    std::snprintf(ti, sizeof ti, "%02d", tariff);
    // All three attributes must be decimal before the control block text is built. An empty result
    // from ControlBlockText is also refused.
    if (!AllDecimal(reg.kt) || !AllDecimal(reg.sgc) || !AllDecimal(reg.krn)) Refuse(ReplyCode::NotANumber);
    std::string control = ControlBlockText(reg.kt, reg.sgc, ti, reg.krn);
    if (control.empty()) Refuse(ReplyCode::NotANumber);
    return control;
}

std::string RegisterDecoderKey(const TokenRegister& reg, const std::string& pan, const std::string& control,
                               Algorithm algorithm) {
    KeyRegisterInputs inputs{reg.vk, reg.baseDate, 0};
    // dkga is read and checked only when IsLegacyMeter returns 0, otherwise it stays 0. A DKGA
    // value that is not a number is refused with 61 only in that case.
    if (IsLegacyMeter(pan, control, algorithm) == 0) inputs.dkga = AttributeNumber(reg.dkga);
    const auto key = SelectDecoderKey(pan, control, inputs, algorithm);
    if (!key) Refuse(ReplyCode::ValueNotAllowed);
    return *key;
}

}  // namespace zub6::sts
