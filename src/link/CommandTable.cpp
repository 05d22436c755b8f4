// The command tables in their order. Mnemonics listed without a command of their own answer "GL!ER21"
// through RefuseCommand.
#include "link/CommandTable.h"

#include <algorithm>

#include "kmc/KeyCommands.h"
#include "link/StatusCommands.h"
#include "sts/ManufacturingCommands.h"
#include "sts/VendingCommands.h"

namespace zub6 {
namespace {

// Both transports share one list. The serial table inserts "SM?EC" before the two ROM entries, so
// the serial table is the TCP table plus that single entry.
CommandTable BuildTable(Transport transport) {
    CommandTable table{
        {"GL?RS", ResetCommand},
        {"GL?EC", EchoCommand},
        {"SM?QD", QueryDateTimeCommand},
        {"SM?ID", IdentityCommand},
        {"SM?QI", QueryInformationCommand},
        {"SM?TW", RefuseCommand},  // listed without a command: "GL!ER21" on both links
        {"SM?QL", QueryLogRecordCommand},
        {"SM?GA", RegisterAttributesCommand},
        {"SM?GL", KekSlotListCommand},
        {"SM?KD", DeleteKeyCommand},
        {"SM?KC", KeyLoadRequestCommand},
        {"SM?KR", KeyLoadResponseCommand},
        {"SM?KL", LoadKeyCommand},
        {"SM?KF", FinishKeyLoadCommand},
        {"SM?CI", CounterIncrementCommand},
        {"SM?CQ", CounterQueryCommand},
        {"SM?VC", sts::CreditTokenCommand},
        {"SM?VM", sts::ManagementTokenCommand},
        {"SM?VK", sts::KeyChangeTokensCommand},
        {"SM?VT", sts::VerifyTokenCommand},
        {"SM?ML", sts::LoadRomKeyCommand},
        {"SM?MK", sts::RomKeyChangeTokensCommand},
        {"SM?MQ", sts::RomKeySlotQueryCommand},
        {"SM?PM", RefuseCommand},
        {"SM?DI", DeviceInformationCommand},
        {"SM?KX", DeleteKekSlotCommand},
        {"SM?KQ", QueryKekSlotCommand},
        {"SM?MG", sts::RomKeyGenerateCommand},
    };
    // The echo under an "SM" mnemonic exists only on the serial line; on TCP "SM?EC" finds no
    // entry and is treated as an unknown command.
    if (transport == Transport::Serial) table.push_back({"SM?EC", EchoCommand});
    table.push_back({"SM?MC", sts::RomCreditTokenCommand});
    table.push_back({"SM?MM", sts::RomManagementTokenCommand});
    return table;
}

}  // namespace

// Built once on first use and kept for the whole program, so the references the Dispatcher stores
// never dangle.
const CommandTable& SerialCommandTable() {
    static const CommandTable table = BuildTable(Transport::Serial);
    return table;
}

const CommandTable& TcpCommandTable() {
    static const CommandTable table = BuildTable(Transport::Tcp);
    return table;
}

const CommandTable& CommandTableFor(Transport transport) {
    return transport == Transport::Serial ? SerialCommandTable() : TcpCommandTable();
}

// Each string_view points at a literal in the static tables, so the views stay valid as long as
// those literals do.
const std::vector<std::string_view>& KnownMnemonics() {
    static const std::vector<std::string_view> known = [] {
        std::vector<std::string_view> all;
        for (const CommandTable* table : {&SerialCommandTable(), &TcpCommandTable()})
            for (const auto& entry : *table) all.push_back(entry.mnemonic);
        std::sort(all.begin(), all.end());
        // std::unique only drops adjacent duplicates, which is why the sort comes first; mnemonics
        // found in both tables, such as "GL?EC", end up listed once.
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    }();
    return known;
}

bool IsKnownMnemonic(std::string_view mnemonic) {
    const auto& known = KnownMnemonics();
    // A binary search is correct here only because KnownMnemonics is sorted.
    return std::binary_search(known.begin(), known.end(), mnemonic);
}

// A linear scan that stops at the first equal mnemonic; the returned pointer points into the table
// and stays valid for as long as the table lives.
const CommandHandler* FindCommand(const CommandTable& table, std::string_view mnemonic) {
    for (const auto& entry : table)
        if (entry.mnemonic == mnemonic) return &entry.handler;
    return nullptr;
}

}  // namespace zub6
