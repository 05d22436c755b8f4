/*
 * Reads the subclass and amount fields of the credit and management commands and runs the
 * key-expiry and RTC-window checks. Each function either returns its value or calls Refuse with a
 * reply code. SubclassField must be read before CreditAmount, because the subclass sets the width
 * of the amount field.
 */
#include "sts/TransferFields.h"

#include <cstdlib>
#include <string>

#include "core/DateTime.h"
#include "core/Numbers.h"
#include "sts/TokenBuilders.h"

namespace zub6::sts {

int SubclassField(CommandFields& fields) {
    constexpr int kLastSubclass = 15;
    const int subclass = fields.Decimal(2);
    if (subclass > kLastSubclass) Refuse(ReplyCode::ValueNotAllowed);
    return subclass;
}

std::uint32_t CreditAmount(CommandFields& fields, int subclass) {
    // Subclasses 0 to 3 take 4 hex digits and 4 and above take 6. For example, subclass 5 with
    // "01A2B3" gives 0x01A2B3.
    const std::string digits = fields.Text(subclass < 4 ? 4 : 6);
    if (digits.size() % 2 != 0) Refuse(ReplyCode::ValueNotAllowed);
    const auto v = HexNumber(digits);
    if (!v) Refuse(ReplyCode::NotANumber);
    return *v;
}

std::uint32_t ManagementAmount(CommandFields& fields) {
    // Cut takes the rest of the text, so only 0, 2 or 4 characters pass the length test before
    // HexNumber.
    const std::string digits = fields.Cut(std::string::npos);
    if (digits.size() > 4 || digits.size() % 2 != 0) Refuse(ReplyCode::ValueNotAllowed);
    const auto v = HexNumber(digits);
    if (!v) Refuse(ReplyCode::NotANumber);
    return *v;
}

void CheckKeyExpiry(const ModuleContext& ctx, const TokenRegister& reg, std::uint32_t tid) {
    if (!ctx.panel.options.kenCheck) return;
    if (!TidBelowKeyExpiry(tid, AttributeNumber(reg.ken))) Refuse(ReplyCode::KeyExpired);
}

void CheckRtcWindow(const ModuleContext& ctx, const TokenRegister& reg, std::uint32_t tid, bool windowAlwaysCompared) {
    if (!ctx.panel.options.useRtcWindow) return;
    const int window = ctx.panel.rtcWindow;
    if (window <= 0 && !windowAlwaysCompared) return;
    const int year = AttributeNumber(reg.baseDate);
    if (year < 1 || year > 9999) Refuse(ReplyCode::NotANumber);
    // The token's time is TID minutes after 1 January 00:00 of the base-date year. For example,
    // TID 1440 is 2 January, 00:00.
    const std::int64_t tokenTime = SerialSeconds(DateTime{year, 1, 1, 0, 0, 0}) + std::int64_t{tid} * 60;
    // Truncation means anything less than 24 hours either side counts as 0 days. With a window of
    // 0, only times within a day of now pass.
    const std::int64_t days = (tokenTime - SerialSeconds(ctx.clock.Now())) / 86400;  // toward zero
    if (std::llabs(days) > window) Refuse(ReplyCode::OutsideRtcWindow);
}

}  // namespace zub6::sts
