// The two command tables: mnemonic to handler, searched in order, first exact (case-sensitive) match.
// The serial table has one entry more than the TCP table: "SM?EC".
#pragma once

#include <string_view>
#include <vector>

#include "core/Handler.h"
#include "core/Request.h"

namespace zub6 {

struct CommandEntry {
    std::string_view mnemonic;
    CommandHandler handler;
};

using CommandTable = std::vector<CommandEntry>;

const CommandTable& SerialCommandTable();
const CommandTable& TcpCommandTable();
const CommandTable& CommandTableFor(Transport transport);

// The mnemonics of both tables, sorted, each once.
const std::vector<std::string_view>& KnownMnemonics();
// Whether either table holds the mnemonic (case counts).
bool IsKnownMnemonic(std::string_view mnemonic);

// The handler of the first entry equal to mnemonic; null when none is.
const CommandHandler* FindCommand(const CommandTable& table, std::string_view mnemonic);

}  // namespace zub6
