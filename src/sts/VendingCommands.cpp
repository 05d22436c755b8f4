// SM?VC, SM?VM, SM?VK and SM?VT: tokens under the decoder keys of the vending key registers.
#include "sts/VendingCommands.h"

#include <string>

#include "sts/CommandFields.h"
#include "sts/TokenBuilders.h"
#include "sts/TokenRegister.h"
#include "sts/TokenReplies.h"
#include "sts/TransactionCounter.h"
#include "sts/TransferFields.h"

namespace zub6::sts {
namespace {

// The algorithm field is two decimal digits mapped by AlgorithmFromCode. A code that has no
// algorithm is refused with ValueNotAllowed.
Algorithm AlgorithmField(CommandFields& f) {
    const auto algorithm = AlgorithmFromCode(f.Decimal(2));
    if (!algorithm) Refuse(ReplyCode::ValueNotAllowed);
    return *algorithm;
}

// Accepts tariffs 0 to 99 only. maxDigits bounds the field width, and every caller here passes 2.
int TariffField(CommandFields& f, std::size_t maxDigits) {
    const int tariff = f.Decimal(maxDigits);
    if (tariff >= 100) Refuse(ReplyCode::ValueNotAllowed);
    return tariff;
}

// A key that the algorithm cannot take is refused as ValueNotAllowed.
TokenCipher CipherFor(Algorithm algorithm, const std::string& key) {
    const auto cipher = TokenCipher::Make(algorithm, key);
    if (!cipher) Refuse(ReplyCode::ValueNotAllowed);
    return *cipher;
}

// The register of a transfer command after the register checks.
TokenRegister CheckedRegister(ModuleContext& ctx, CommandFields& f) {
    // The register number is two decimal digits. An empty vending key is refused before the issue
    // and activation checks run.
    TokenRegister reg = ReadTokenRegister(ctx, f.Decimal(2));
    if (reg.vk.empty()) Refuse(ReplyCode::VendingKeyEmpty);
    CheckIssueAndActivation(ctx, reg);
    return reg;
}

// For key type 3 the meter field is still consumed, so the later fields line up, but its value is
// replaced by kKeyType3Meter.
std::string MeterField(CommandFields& f, bool keyType3) {
    if (!keyType3) return f.Meter();
    f.SkipMeter();
    return kKeyType3Meter;
}

}  // namespace

// Fields are read in command order, and the key-type checks sit between the reads. Which reply a
// bad request gets therefore depends on how far reading got.
std::string CreditTokenCommand(ModuleContext& ctx, const Request& req) {
    CommandFields f(req.text);
    const TokenRegister reg = CheckedRegister(ctx, f);
    const bool manufacturing = ctx.panel.options.moduleType == ModuleType::Manufacturing;
    // A manufacturing module takes only key type 0 registers, and a vending module takes any key
    // type but 0.
    if (manufacturing ? reg.kt != "0" : reg.kt == "0") Refuse(ReplyCode::KeyTypeNotForModule);
    // CountTransactionDown runs before the remaining fields are read and checked, so it also runs
    // for requests refused further on.
    CountTransactionDown(ctx);

    const std::string pan = MeterField(f, reg.kt == "3");
    const int tariff = TariffField(f, 2);
    const Algorithm algorithm = AlgorithmField(f);
    const int carrier = f.Decimal(2);
    // Key type 1 is refused only after the carrier field, so a malformed meter, tariff, algorithm
    // or carrier gets its own reply first.
    if (reg.kt == "1") Refuse(ReplyCode::KeyTypeNotPermitted);
    const int subclass = SubclassField(f);
    const std::uint32_t amount = CreditAmount(f, subclass);
    const std::uint32_t tid = f.Hex(6);

    CheckKeyExpiry(ctx, reg, tid);
    // Over TCP the window is compared even when it is 0 or less. Over serial such a window
    // switches the check off.
    CheckRtcWindow(ctx, reg, tid, req.transport == Transport::Tcp);
    // Carrier codes 2 and above are refused for key type 3, and only after the TID checks.
    if (carrier >= 2 && reg.kt == "3") Refuse(ReplyCode::KeyTypeNotPermitted);

    const std::string control = RegisterControlBlock(reg, tariff);
    // The decoder key is derived from the register, the meter number and the control block built
    // with the tariff.
    const TokenCipher cipher = CipherFor(algorithm, RegisterDecoderKey(reg, pan, control, algorithm));
    const TokenForms token =
        BuildTransferToken(cipher, kCreditClass, static_cast<unsigned>(subclass), tid, amount, CurrentRndRule(ctx));
    return TransferReply("SM!VC", token);
}

std::string ManagementTokenCommand(ModuleContext& ctx, const Request& req) {
    CommandFields f(req.text);
    const TokenRegister reg = CheckedRegister(ctx, f);
    // Unlike the credit command, there is no module-type or key-type check and no transaction
    // count here.
    const std::string pan = MeterField(f, reg.kt == "3");
    const int tariff = TariffField(f, 2);
    const Algorithm algorithm = AlgorithmField(f);
    f.Decimal(2);  // carrier code: read and checked, not used
    const int subclass = SubclassField(f);
    const std::uint32_t amount = ManagementAmount(f);
    const std::uint32_t tid = f.Hex(6);

    CheckKeyExpiry(ctx, reg, tid);
    // The RTC window is compared only when it is above 0, whatever the transport.
    CheckRtcWindow(ctx, reg, tid, false);

    const std::string control = RegisterControlBlock(reg, tariff);
    const TokenCipher cipher = CipherFor(algorithm, RegisterDecoderKey(reg, pan, control, algorithm));
    const TokenForms token =
        BuildTransferToken(cipher, kManagementClass, static_cast<unsigned>(subclass), tid, amount, CurrentRndRule(ctx));
    return TransferReply("SM!VM", token);
}

std::string KeyChangeTokensCommand(ModuleContext& ctx, const Request& req) {
    CommandFields f(req.text);
    // Both registers are given by three-digit numbers, and each must have a vending key and pass
    // the issue and activation checks.
    const TokenRegister oldReg = ReadTokenRegister(ctx, f.Decimal(3));
    if (oldReg.vk.empty()) Refuse(ReplyCode::ChangeKeyEmpty);
    CheckIssueAndActivation(ctx, oldReg);
    const TokenRegister newReg = ReadTokenRegister(ctx, f.Decimal(3));
    if (newReg.vk.empty()) Refuse(ReplyCode::ChangeKeyEmpty);
    // Base dates are compared as strings. A new base date ordering before the old one is refused.
    if (oldReg.baseDate > newReg.baseDate) Refuse(ReplyCode::BaseDateGoesBack);
    CheckIssueAndActivation(ctx, newReg);

    // The fixed key-type-3 meter is used only when both registers are type 3. Otherwise the meter
    // field is taken as sent.
    const std::string pan = MeterField(f, oldReg.kt == "3" && newReg.kt == "3");
    const int oldTariff = TariffField(f, 2);
    const Algorithm algorithm = AlgorithmField(f);
    f.Decimal(2);  // carrier code: read and checked, not used
    if (oldReg.kt == "2" && newReg.kt == "3") Refuse(ReplyCode::KeyTypeNotPermitted);
    const int newTariff = TariffField(f, 2);
    // A one-digit count goes to BuildKeyChangeSet. A set it cannot build is refused as
    // ValueNotAllowed.
    const int count = f.Decimal(1);

    // Both keys share the meter and algorithm, but each uses its own register's control block and
    // its own tariff.
    const std::string oldKey = RegisterDecoderKey(oldReg, pan, RegisterControlBlock(oldReg, oldTariff), algorithm);
    const std::string newKey = RegisterDecoderKey(newReg, pan, RegisterControlBlock(newReg, newTariff), algorithm);

    // Every attribute written into the tokens comes from the new register, except oldBaseDate.
    KeyChangeAttributes attrs;
    attrs.ken = static_cast<unsigned>(AttributeNumber(newReg.ken));
    attrs.krn = static_cast<unsigned>(AttributeNumber(newReg.krn));
    attrs.kt = static_cast<unsigned>(AttributeNumber(newReg.kt));
    attrs.sgc = static_cast<std::uint32_t>(AttributeNumber(newReg.sgc));
    attrs.tariff = static_cast<unsigned>(newTariff);
    attrs.oldBaseDate = AttributeNumber(oldReg.baseDate);
    attrs.newBaseDate = AttributeNumber(newReg.baseDate);
    const auto set = BuildKeyChangeSet(oldKey, newKey, count, attrs);
    if (!set) Refuse(ReplyCode::ValueNotAllowed);
    return KeyChangeReply("SM!VK", *set);
}

std::string VerifyTokenCommand(ModuleContext& ctx, const Request& req) {
    const bool serial = req.transport == Transport::Serial;
    CommandFields f(req.text);
    const TokenRegister reg = ReadTokenRegister(ctx, f.Decimal(2));
    if (reg.vk.empty()) Refuse(ReplyCode::VendingKeyEmpty);

    std::string pan;
    int tariff = 0;
    if (serial) {
        // The serial link takes the meter number as sent and checks the key type right after it;
        // its later fields are cut at their length instead of refused.
        pan = f.Meter();
        // Key types above 2 are refused. On serial this happens before the tariff is read;
        // otherwise it happens after.
        if (AttributeNumber(reg.kt) > 2) Refuse(ReplyCode::KeyTypeNotPermitted);
        // Cut(3) takes up to three characters without refusing a longer field. FieldNumber must
        // parse them, and 100 or more is refused.
        const auto t = FieldNumber(f.Cut(3));
        if (!t) Refuse(ReplyCode::NotANumber);
        if (*t >= 100) Refuse(ReplyCode::ValueNotAllowed);
        tariff = *t;
    } else {
        pan = MeterField(f, reg.kt == "3");
        tariff = TariffField(f, 2);
        if (AttributeNumber(reg.kt) > 2) Refuse(ReplyCode::KeyTypeNotPermitted);
    }
    std::optional<Algorithm> algorithm;
    std::string digits;
    if (serial) {
        const auto code = FieldNumber(f.Cut(3));
        if (!code) Refuse(ReplyCode::NotANumber);
        algorithm = AlgorithmFromCode(*code);
        if (!algorithm) Refuse(ReplyCode::ValueNotAllowed);
        // Cut(20) may return fewer than 20 characters, and the length test below refuses them.
        digits = f.Cut(20);
    } else {
        algorithm = AlgorithmField(f);
        digits = f.Text(20);
    }
    // Both transports must yield exactly 20 decimal digits.
    if (digits.size() != 20 || !AllDecimal(digits)) Refuse(ReplyCode::NotANumber);

    const std::string control = RegisterControlBlock(reg, tariff);
    const TokenCipher cipher = CipherFor(*algorithm, RegisterDecoderKey(reg, pan, control, *algorithm));
    const DecodedToken d = VerifyToken(digits, cipher);
    // A failed decode still answers in the full reply shape: the status text, then zeroed class,
    // subclass, amount and TID fields.
    if (d.status != DecodeStatus::Ok) return "SM!VT00N" + DecodeStatusText(d.status) + "~N0~N0~H0000~H000000~";
    char amount[8], tid[8];
    // Amount and TID are written as six uppercase hex digits with leading zeros, each in an 8-byte
    // buffer.
    std::snprintf(amount, sizeof amount, "%06X", static_cast<unsigned>(d.amount));
    std::snprintf(tid, sizeof tid, "%06X", static_cast<unsigned>(d.tid));
    return "SM!VT00N0~N" + std::to_string(d.tokenClass) + "~N" + std::to_string(d.subclass) + "~H" + amount + "~H" +
           tid + "~";
}

}  // namespace zub6::sts
