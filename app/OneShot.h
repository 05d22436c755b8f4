// The window's Keys-page actions as one-shot subcommands, for machines without a display: generate a key
// pair (and save its record as the Save button would right after), export a record to a file, sanitise.
// Each runs on the settings files of the working directory as the window does after start-up, stores
// exactly what the window's button stores, and ends.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "identity/IdentityKey.h"
#include "ui/HeadlessOptions.h"

namespace zub6 {

struct OneShot {
    enum class Action { Generate, Export, Sanitise };
    Action action = Action::Sanitise;
    IdentityKey key = IdentityKey::Manufacturer;
    std::string file;  // export: the file to write; generate: where to save the record, empty for nowhere
};

// A subcommand as the first argument: taken out of args with its own arguments, leaving the flags.
// Nothing when the first argument is no subcommand; the text of what is wrong when it is malformed.
std::optional<std::variant<OneShot, std::string>> TakeOneShot(std::vector<std::string>& args);

std::string OneShotUsage();

// Exit code 0 when the action was done; 1 when it failed (its message is on standard error).
int RunOneShot(const OneShot& shot, const HeadlessOptions& options);

}  // namespace zub6
