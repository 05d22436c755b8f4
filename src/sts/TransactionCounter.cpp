#include "sts/TransactionCounter.h"

#include <cstdint>
#include <limits>
#include <string>

#include "core/Numbers.h"
#include "core/Refusal.h"
#include "store/EventLog.h"
#include "store/IniFile.h"
#include "sts/CommandFields.h"

namespace zub6::sts {

void CountTransactionDown(ModuleContext& ctx) {
    const auto value = ParseDecimal(ReadIniValue(ctx.paths.config, "COUNTER", "VALUE"));
    if (!value || *value == std::numeric_limits<std::int64_t>::min()) Refuse("61");
    const std::string next = *value == 1 ? "1999999999" : std::to_string(*value - 1);
    if (!WriteIniValue(ctx.paths.config, "COUNTER", "VALUE", next)) {
        AppendEvent(ctx, "51", "Credit token refused - counter not stored");
        RefuseWithReply(kGeneralRefusal);
    }
}

}  // namespace zub6::sts
