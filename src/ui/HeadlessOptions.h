// The flags of the module without a window. Each stands in for an operator action in the window and,
// applied after start-up, stores exactly what that action stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/ModuleContext.h"
#include "core/WriteResult.h"
#include "link/LinkController.h"
#include "ui/OptionChoices.h"

namespace zub6 {

struct HeadlessOptions {
    bool help = false;
    bool version = false;  // --version: print it and exit
    bool headless = false;
    std::optional<std::string> directory;      // --dir: the working directory to run in
    bool quiet = false;                        // --quiet: no pane lines on standard output
    std::optional<std::string> listenAddress;  // LISTENADDRESS: used from the start, stored after start-up
    std::optional<int> maxConnections;         // MAXCONNECTIONS: likewise

    // The control plane for test benches (none of it stored): off without a port.
    std::optional<std::uint16_t> controlPort;  // --control-port
    std::string controlAddress = "127.0.0.1";  // --control-address
    std::string controlToken;                  // --control-token or --control-token-file: required off loopback
    std::size_t journalSize = 10'000;          // --journal-size: exchanges kept
    unsigned controlIdleSeconds = 30;          // --control-idle-timeout: an idle control connection closes
    std::optional<std::string> controlRules;   // --control-rules: fault rules loaded before the link opens

    std::optional<bool> acceptConditions;   // AcceptConditions
    std::optional<std::string> tcpPort;     // PortNumber
    std::optional<std::string> serialPort;  // ComboBox1 entry: a number or a device path
    std::optional<Transport> transport;     // --protocol: CommsProtocol

    OptionChoices choices;  // --mode, --enforce-speed-limit, --module-type and the other option switches
};

// The options, or the text of what is wrong with the arguments (program name not included).
std::variant<HeadlessOptions, std::string> ParseHeadlessOptions(std::span<const std::string> args);

std::string HeadlessUsage();

// The link settings given as flags that the link must use from its start: the listening address and the
// connection limit (stored by ApplyOperatorActions, once start-up has made the settings files).
void ApplyLinkFlagsBeforeStart(const HeadlessOptions& options, LinkController& link);

// Runs the operator actions the options stand for, in the order an operator would: conditions, mode,
// check boxes, then the link controls. --protocol, or a port flag for the protocol in use, switches the
// link to that protocol afresh, so a new port is used at once. Failed: the first setting that could not
// be stored (its message shown); the ones after it are not applied. A file that cannot be read (the new
// mode's identity file) throws ReadFailure, with that action changing nothing.
WriteResult ApplyOperatorActions(const HeadlessOptions& options, ModuleContext& ctx, LinkController& link);

enum class StartOutcome {
    Serving,
    FilesNotUsable,  // a settings file could not be created or read (its message shown, Terminate(1) asked for)
    FlagNotStored,   // a flag's setting could not be stored, or a file its action reads could not be read (its
                     // message shown); the link is closed
};

// RunStartUp, then ApplyOperatorActions, with the ports held meanwhile (LinkController::HoldPorts): the link
// opens once, where the stored settings and the flags put it, and only when both have been applied.
StartOutcome StartWithFlags(const HeadlessOptions& options, ModuleContext& ctx, LinkController& link);

}  // namespace zub6
