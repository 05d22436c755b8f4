/*
 * Reads and counts down the transaction counter held as [COUNTER] VALUE in the config file.
 * CountTransactionDown reads the value, computes the next one and writes it back, refusing the
 * command when the value is not a number or cannot be stored.
 */
#include "sts/TransactionCounter.h"

#include <cstdint>
#include <limits>
#include <string>

#include "core/Numbers.h"
#include "core/Refusal.h"
#include "store/IniFile.h"
#include "store/IniNames.h"

namespace zub6::sts {

std::optional<std::int64_t> ReadTransactionCounter(const ModuleContext& ctx) {
    return ParseDecimal(ReadIniValue(ctx.paths.config, ini::section::COUNTER, ini::key::VALUE));
}

void CountTransactionDown(ModuleContext& ctx) {
    const auto value = ReadTransactionCounter(ctx);
    // Rejecting the smallest int64 keeps value - 1 from overflowing.
    if (!value || *value == std::numeric_limits<std::int64_t>::min()) Refuse(ReplyCode::NotANumber);
    // Only exactly 1 wraps. For example, 1 gives "1999999999" and 42 gives "41".
    const std::string next = *value == 1 ? "1999999999" : std::to_string(*value - 1);
    if (!WriteIniValue(ctx.paths.config, ini::section::COUNTER, ini::key::VALUE, next))
        throw Refusal::NotStored("Credit token refused - counter not stored");
}

}  // namespace zub6::sts
