// SM?MC, SM?MM, SM?MK, SM?MQ, SM?ML and SM?MG: the meter factory's tokens under the fixed ROM keys.
#include "sts/ManufacturingCommands.h"

#include <string>

#include "store/IniFile.h"
#include "sts/CommandFields.h"
#include "sts/DecoderKeys.h"
#include "sts/TokenBuilders.h"
#include "sts/TokenRegister.h"
#include "sts/TokenReplies.h"
#include "sts/TransferFields.h"

namespace zub6::sts {
namespace {

void RequireManufacturing(const ModuleContext& ctx) {
    // Every command that calls this does so before reading any field, so on another module type no
    // field is checked.
    if (ctx.panel.options.moduleType != ModuleType::Manufacturing) throw Refusal::WithReply(kGeneralRefusal);
}

std::string RomKey(const ModuleContext& ctx, Algorithm slot) {
    // STA uses slot 7. Every other algorithm uses slot 11.
    return ReadIniValue(ctx.paths.config, slot == Algorithm::Sta ? "ROMKEYSLOT7" : "ROMKEYSLOT11", "ROMKEY");
}

// SM?MC and SM?MM differ only in class and amount field.
std::string RomTransferToken(ModuleContext& ctx, const Request& req, unsigned tokenClass) {
    RequireManufacturing(ctx);
    CommandFields f(req.text);
    // The algorithm code is the whole first field up to "~", with no length limit.
    const auto code = FieldNumber(f.Cut(std::string::npos));
    if (!code) Refuse(ReplyCode::NotANumber);
    const auto algorithm = AlgorithmFromCode(*code);
    if (!algorithm) Refuse(ReplyCode::ValueNotAllowed);
    const int subclass = SubclassField(f);
    // The field order is fixed: algorithm code, subclass, amount, then the TID. A credit amount is
    // read according to the subclass.
    const std::uint32_t amount = tokenClass == kCreditClass ? CreditAmount(f, subclass) : ManagementAmount(f);
    // At most six hex digits, so the TID stays at or below 0xFFFFFF.
    const std::uint32_t tid = f.Hex(6);

    // The token is built under the ROM key of the slot chosen by the requested algorithm. A key
    // the cipher cannot use is refused.
    const auto cipher = TokenCipher::Make(*algorithm, RomKey(ctx, *algorithm));
    if (!cipher) Refuse(ReplyCode::ValueNotAllowed);
    const TokenForms token =
        BuildTransferToken(*cipher, tokenClass, static_cast<unsigned>(subclass), tid, amount, CurrentRndRule(ctx));
    return TransferReply(ReplyMnemonic(req.text), token);
}

}  // namespace

std::string RomCreditTokenCommand(ModuleContext& ctx, const Request& req) {
    return RomTransferToken(ctx, req, kCreditClass);
}

std::string RomManagementTokenCommand(ModuleContext& ctx, const Request& req) {
    return RomTransferToken(ctx, req, kManagementClass);
}

std::string RomKeyChangeTokensCommand(ModuleContext& ctx, const Request& req) {
    RequireManufacturing(ctx);
    CommandFields f(req.text);
    // Fields in order: register number (up to three digits), meter, tariff, algorithm code and a
    // one-digit count.
    const TokenRegister reg = ReadTokenRegister(ctx, f.Decimal(3));
    if (reg.vk.empty()) Refuse(ReplyCode::ChangeKeyEmpty);
    constexpr int kRomBaseDate = 2035;
    CheckIssueAndActivation(ctx, reg);

    std::string pan = kKeyType3Meter;
    // A key type 3 register uses the fixed meter number and ignores whatever the meter field
    // holds. Other key types need 17 digits.
    if (reg.kt == "3")
        f.SkipMeter();
    else
        pan = f.Meter();
    const int tariff = f.Decimal(2);
    if (tariff >= 100) Refuse(ReplyCode::ValueNotAllowed);
    const auto algorithm = AlgorithmFromCode(f.Decimal(2));
    if (!algorithm) Refuse(ReplyCode::ValueNotAllowed);
    const int count = f.Decimal(1);

    const int dkga = AttributeNumber(reg.dkga);
    if (dkga != 2 && dkga != 4) Refuse(ReplyCode::ValueNotAllowed);
    // The old key's slot follows the register's DKGA, not the requested algorithm: DKGA 2 takes
    // the STA slot and DKGA 4 the MISTY1 slot.
    const std::string oldKey = RomKey(ctx, dkga == 2 ? Algorithm::Sta : Algorithm::Misty1);

    // The new key: the legacy rule, else DKGA02, else DKGA04 with 16 bytes whatever the algorithm.
    const std::string control = RegisterControlBlock(reg, tariff);
    std::optional<std::string> newKey;
    if (IsLegacyMeter(pan, control, *algorithm) != 0)
        newKey = DeriveLegacy(pan, control, reg.vk);
    else if (dkga == 2)
        newKey = DeriveDkga02(pan, control, reg.vk);
    else
        newKey = DeriveDkga04(pan, control, reg.vk, reg.baseDate, *algorithm, 16);
    if (!newKey) Refuse(ReplyCode::ValueNotAllowed);

    KeyChangeAttributes attrs;
    attrs.ken = static_cast<unsigned>(AttributeNumber(reg.ken));
    attrs.krn = static_cast<unsigned>(AttributeNumber(reg.krn));
    attrs.kt = static_cast<unsigned>(AttributeNumber(reg.kt));
    attrs.sgc = static_cast<std::uint32_t>(AttributeNumber(reg.sgc));
    attrs.tariff = static_cast<unsigned>(tariff);
    // The old base date is the fixed kRomBaseDate. The new one comes from the register.
    attrs.oldBaseDate = kRomBaseDate;
    attrs.newBaseDate = AttributeNumber(reg.baseDate);
    const auto set = BuildKeyChangeSet(oldKey, *newKey, count, attrs);
    if (!set) Refuse(ReplyCode::ValueNotAllowed);
    return KeyChangeReply("SM!MK", *set);
}

std::string RomKeySlotQueryCommand(ModuleContext& ctx, const Request& req) {
    CommandFields f(req.text);
    // The slot name is the request text up to "~", at most 20 characters. Example: "7" names
    // ROMKEYSLOT7.
    const std::string section = "ROMKEYSLOT" + f.Cut(20);
    if (!SectionExists(ctx.paths.config, section)) Refuse(ReplyCode::RomKeySlotNotPresent);
    return "SM!MQ00H" + ReadIniValue(ctx.paths.config, section, "KCV") + "~";
}

std::string LoadRomKeyCommand(ModuleContext&, const Request&) {
    throw Refusal::WithReply(kGeneralRefusal, "Load ROM key command not completed");
}

std::string RomKeyGenerateCommand(ModuleContext&, const Request&) { throw Refusal::WithReply(kGeneralRefusal); }

}  // namespace zub6::sts
