/*
 * Turns the headless module's command-line flags into HeadlessOptions and applies them after
 * start-up. One table, Flags(), gives each flag its name, value placeholder, help text and a
 * setter that checks the value and fills the options. Both the parser and the usage text walk that
 * table. StartWithFlags holds the ports, runs start-up, applies the operator actions in a fixed
 * order, and opens the held ports only if every action succeeded. ApplyLinkFlagsBeforeStart hands
 * the link the listen address and connection limit before it starts.
 */
#include "ui/HeadlessOptions.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string_view>

#include "core/ComponentNames.h"
#include "core/Numbers.h"
#include "core/ReadFailure.h"
#include "core/SettingWrite.h"
#include "kmc/KekSlot.h"
#include "ui/StartUp.h"

namespace zub6 {
namespace {

using Setter = std::function<std::optional<std::string>(HeadlessOptions&, const std::string&)>;

struct Flag {
    std::string_view name;
    std::string_view argument;  // empty: the flag takes no value
    std::string_view help;
    Setter set;
};

struct TokenFileProblem {
    std::string text;
};

// The bearer token from a file such as a mounted secret: one line, its line end and trailing blanks left
// out, at most 4096 bytes.
std::variant<std::string, TokenFileProblem> ReadTokenFile(const std::string& path) {
    // Reading one byte past the limit tells a 4096-byte file from a longer one: a gcount of 4097
    // means too long.
    constexpr std::size_t kMaxTokenFile = 4096;
    std::ifstream in(path, std::ios::binary);
    // The message takes errno as the failed open left it.
    if (!in) return TokenFileProblem{"cannot be read (" + std::string(std::strerror(errno)) + ")"};
    std::string text(kMaxTokenFile + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return TokenFileProblem{"cannot be read (" + std::string(std::strerror(errno)) + ")"};
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxTokenFile) return TokenFileProblem{"a token file holds at most 4096 bytes"};
    // Only trailing line ends and blanks are stripped; leading blanks stay in the token. A line
    // end still inside afterwards means the file held more than one line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    if (text.empty()) return TokenFileProblem{"holds no token"};
    if (text.find_first_of("\r\n") != std::string::npos) return TokenFileProblem{"the token must be one line"};
    return text;
}

std::optional<bool> OnOff(const std::string& value) {
    if (value == "on") return true;
    if (value == "off") return false;
    return std::nullopt;
}

// An on|off flag for one of the option choices.
Setter Switch(std::optional<bool> OptionChoices::*member) {
    return [member](HeadlessOptions& o, const std::string& value) -> std::optional<std::string> {
        const auto on = OnOff(value);
        if (!on) return "expects on or off";
        o.choices.*member = *on;
        return std::nullopt;
    };
}

const std::vector<Flag>& Flags() {
    // The table is built once, on the first call. Its order is the order of the usage text.
    static const std::vector<Flag> flags = {
        {"--help", "", "print this text and exit",
         [](HeadlessOptions& o, const std::string&) -> std::optional<std::string> {
             o.help = true;
             return std::nullopt;
         }},
        {"--version", "", "print the version and exit",
         [](HeadlessOptions& o, const std::string&) -> std::optional<std::string> {
             o.version = true;
             return std::nullopt;
         }},
        {"--headless", "", "run without a window",
         [](HeadlessOptions& o, const std::string&) -> std::optional<std::string> {
             o.headless = true;
             return std::nullopt;
         }},
        {"--dir", "PATH",
         "run in PATH: the settings files are read and written there (a missing PATH is created, mode 0700; "
         "its parent must exist)",
         [](HeadlessOptions& o, const std::string& v) -> std::optional<std::string> {
             o.directory = v;
             return std::nullopt;
         }},
        {"--accept-conditions", "", "tick AcceptConditions (stores ACCEPTED=YES)",
         [](HeadlessOptions& o, const std::string&) -> std::optional<std::string> {
             o.acceptConditions = true;
             return std::nullopt;
         }},
        {"--withdraw-conditions", "", "untick AcceptConditions (stores ACCEPTED=NO)",
         [](HeadlessOptions& o, const std::string&) -> std::optional<std::string> {
             o.acceptConditions = false;
             return std::nullopt;
         }},
        {"--protocol", "tcp|serial",
         "choose the protocol: TSM500 over TCP or TSM2xx on the serial line (stores SMTYPE)",
         [](HeadlessOptions& o, const std::string& v) -> std::optional<std::string> {
             // The transport is chosen here but only acted on in ApplyOperatorActions.
             if (v == "tcp")
                 o.transport = Transport::Tcp;
             else if (v == "serial")
                 o.transport = Transport::Serial;
             else
                 return "expects tcp or serial";
             return std::nullopt;
         }},
        {"--tcp-port", "N",
         "TCP port to listen on (stores TCPPORT); 0: a free port the system picks at each start, shown on "
         "the Link: line",
         [](HeadlessOptions& o, const std::string& v) -> std::optional<std::string> {
             // A leading "+" or "-" is refused on top of ParseInt's range check. The port is kept
             // as the text given, because SetPortNumber takes it that way.
             const auto port = ParseInt(v);
             if (!port || *port < 0 || *port > 65535 || v.front() == '+' || v.front() == '-') {
                 return "expects a port number from 0 to 65535";
             }
             o.tcpPort = v;
             return std::nullopt;
         }},
        {"--serial-port", "N|PATH", "serial port: n for /dev/ttyS<n-1>, or a device path (stores COMPORT, BAUD=9600)",
         [](HeadlessOptions& o, const std::string& v) -> std::optional<std::string> {
             // SerialDeviceForSetting decides whether the value is a port number or a device path.
             // A leading "+" is refused as well.
             if (!SerialDeviceForSetting(v) || v.front() == '+') return "expects a port number from 1 or a device path";
             o.serialPort = v;
             return std::nullopt;
         }},
        {"--listen-address", "ADDR|any",
         "listen on this local address only, or on all (stores LISTENADDRESS; default any)",
         [](HeadlessOptions& o, const std::string& v) -> std::optional<std::string> {
             if (v.empty()) return "expects an IP address or any";
             o.listenAddress = v;
             return std::nullopt;
         }},
        {"--control-port", "N",
         "serve the HTTP control plane for test benches on port N (default: off; not stored); 0: a free port, "
         "shown on the Control: line",
         [](HeadlessOptions& o, const std::string& v) -> std::optional<std::string> {
             const auto port = ParseInt(v);
             if (!port || *port < 0 || *port > 65535 || v.front() == '+' || v.front() == '-') {
                 return "expects a port number from 0 to 65535";
             }
             // Unlike tcpPort, the control port is kept as a number, and its presence switches the
             // control plane on.
             o.controlPort = static_cast<std::uint16_t>(*port);
             return std::nullopt;
         }},
        {"--control-address", "ADDR",
         "with --control-port: the control plane's address (default 127.0.0.1; any other needs --control-token)",
         [](HeadlessOptions& o, const std::string& v) -> std::optional<std::string> {
             if (v.empty()) return "expects an IP address";
             o.controlAddress = v;
             return std::nullopt;
         }},
        {"--control-token", "TOKEN",
         "with --control-port: every control request must carry Authorization: Bearer TOKEN",
         [](HeadlessOptions& o, const std::string& v) -> std::optional<std::string> {
             if (v.empty()) return "expects a token";
             o.controlToken = v;
             return std::nullopt;
         }},
        {"--control-token-file", "FILE",
         "with --control-port: the token read from FILE (one line), not shown on the command line",
         [](HeadlessOptions& o, const std::string& v) -> std::optional<std::string> {
             auto token = ReadTokenFile(v);
             if (const auto* problem = std::get_if<TokenFileProblem>(&token)) return v + ": " + problem->text;
             o.controlToken = std::get<std::string>(std::move(token));
             return std::nullopt;
         }},
        {"--journal-size", "N",
         "with --control-port: POS exchanges the control plane's journal keeps, 1 to 1000000 "
         "(default 10000; at most 16 MiB)",
         [](HeadlessOptions& o, const std::string& v) -> std::optional<std::string> {
             const auto size = ParseInt(v);
             // A leading "-" needs no separate test, because a negative value already fails the
             // lower bound.
             if (!size || *size < 1 || *size > 1'000'000 || v.front() == '+')
                 return "expects a number from 1 to 1000000";
             o.journalSize = static_cast<std::size_t>(*size);
             return std::nullopt;
         }},
        {"--control-idle-timeout", "S",
         "with --control-port: seconds a control connection may stay idle before it is closed, 1 to 3600 (default 30)",
         [](HeadlessOptions& o, const std::string& v) -> std::optional<std::string> {
             const auto seconds = ParseDigits(v);
             if (!seconds || *seconds < 1 || *seconds > 3600) return "expects a number from 1 to 3600";
             o.controlIdleSeconds = static_cast<unsigned>(*seconds);
             return std::nullopt;
         }},
        {"--control-rules", "FILE",
         "with --control-port: fault rules to start with, a JSON list as POST /faults takes them or as GET /faults "
         "shows them (read before the link opens; a bad rule stops the start)",
         [](HeadlessOptions& o, const std::string& v) -> std::optional<std::string> {
             // Made absolute now: --dir changes the folder before the file is read.
             std::error_code error;
             // Relative paths resolve against the working directory at parse time.
             const auto path = std::filesystem::absolute(v, error);
             if (error) return "cannot name the file: " + error.message();
             o.controlRules = path.string();
             return std::nullopt;
         }},
        {"--max-connections", "N", "POS connections open at once, 1 to 10000 (stores MAXCONNECTIONS; default 64)",
         [](HeadlessOptions& o, const std::string& v) -> std::optional<std::string> {
             const auto limit = ParseDigits(v);
             // The upper bound kMaxConnectionsLimit is the 10000 named in the help text and the
             // message.
             if (!limit || *limit < 1 || *limit > kMaxConnectionsLimit) return "expects a number from 1 to 10000";
             o.maxConnections = static_cast<int>(*limit);
             return std::nullopt;
         }},
        {"--quiet", "", "print no Command and Response lines (start-up, link and log lines only)",
         [](HeadlessOptions& o, const std::string&) -> std::optional<std::string> {
             o.quiet = true;
             return std::nullopt;
         }},
        {"--mode", "deterministic|ephemeral", "key-agreement mode, DeterministicCheckBox (stores KAS MODE)",
         [](HeadlessOptions& o, const std::string& v) -> std::optional<std::string> {
             // Only deterministic is set in the choices. Any other word is refused rather than
             // defaulted.
             if (v == "deterministic")
                 o.choices.deterministic = true;
             else if (v == "ephemeral")
                 o.choices.deterministic = false;
             else
                 return "expects deterministic or ephemeral";
             return std::nullopt;
         }},
        {"--enforce-speed-limit", "on|off", "EnforceSpeedLimit (stores ENFORCESPEEDLIMIT)",
         Switch(&OptionChoices::enforceSpeedLimit)},
        {"--module-type", "vending|manufacturing", "ModuleType (not stored; default vending)",
         [](HeadlessOptions& o, const std::string& v) -> std::optional<std::string> {
             if (v == "vending")
                 o.choices.moduleType = ModuleType::Vending;
             else if (v == "manufacturing")
                 o.choices.moduleType = ModuleType::Manufacturing;
             else
                 return "expects vending or manufacturing";
             return std::nullopt;
         }},
        {"--fix-rnd", "on|off", "FixRND, random field 5 in tokens (not stored; default on)",
         Switch(&OptionChoices::fixRnd)},
        {"--use-rtc-window", "on|off", "UseRTCWindow (not stored; default off)", Switch(&OptionChoices::useRtcWindow)},
        {"--ken-check", "on|off", "KENCheckBox (not stored; default on)", Switch(&OptionChoices::kenCheck)},
        {"--allow-out-of-sequence", "on|off", "AllowOutOfSequence (not stored; default off)",
         Switch(&OptionChoices::allowOutOfSequence)},
        {"--allow-invalid-timestamp", "on|off", "AllowInvalidTimeStamp (not stored; default off)",
         Switch(&OptionChoices::allowInvalidTimeStamp)},
    };
    return flags;
}

}  // namespace

std::variant<HeadlessOptions, std::string> ParseHeadlessOptions(std::span<const std::string> args) {
    HeadlessOptions options;
    std::set<std::string_view> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only arguments starting with "--" are split at their first "=", so "-h=x" stays whole
        // and is reported as unknown.
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const Flag* flag = nullptr;
        for (const auto& f : Flags()) {
            // "-h" is matched as "--help".
            if (f.name == name || (name == "-h" && f.name == "--help")) flag = &f;
        }
        if (flag == nullptr) return "unknown option " + args[i];
        if (flag->argument.empty()) {
            // A flag without a placeholder refuses "=value". Otherwise its setter is called with
            // an empty string.
            if (value) return name + " takes no value";
            value = "";
        } else if (!value) {
            if (i + 1 >= args.size()) return name + " needs a value (" + std::string(flag->argument) + ")";
            // A value-taking flag consumes the next argument even if it starts with "--". For
            // example, "--dir --quiet" sets the directory to "--quiet".
            value = args[++i];
        }
        // An empty value, from "--dir=" or an empty next argument, is refused before the setter
        // runs.
        if (!flag->argument.empty() && value->empty())
            return name + " needs a value (" + std::string(flag->argument) + ")";
        // The first failing setter ends the parse, with the flag's name in front of its message;
        // later arguments are not looked at.
        if (const auto error = flag->set(options, *value)) return name + ": " + *error;
        // The table's own name is recorded, so "-h" counts as "--help". A flag given twice runs
        // its setter twice, and the last value stays.
        given.insert(flag->name);
    }
    // This conflict is only checked after every argument has been parsed, so it is reported even
    // if the two flags are far apart.
    if (given.contains("--control-token") && given.contains("--control-token-file"))
        return std::string("give --control-token or --control-token-file, not both");
    // The control plane's settings without its port would be ignored without a word: refused instead.
    if (!options.controlPort) {
        for (const std::string_view flag : {"--control-address", "--control-token", "--control-token-file",
                                            "--journal-size", "--control-idle-timeout", "--control-rules"}) {
            if (given.contains(flag))
                return std::string(flag) + " needs --control-port (the control plane is off without it)";
        }
    }
    return options;
}

// Each flag's name and placeholder are padded to a 34-character column. A longer one puts its help
// on the next line, indented by 34 spaces.
std::string HeadlessUsage() {
    std::string text =
        "Usage: zub6 [options]\n"
        "Starts the module in the working directory (or --dir). The flags stand in for the operator's\n"
        "actions in the window and are applied right after start-up; stored ones are kept for the next start.\n\n";
    for (const auto& f : Flags()) {
        std::string left = "  " + std::string(f.name);
        // A character, not a one-letter string, in front: GCC 12 at -O3 takes "x" + std::string for an
        // overlapping copy (a false -Wrestrict), which the project's -Werror builds refuse.
        if (!f.argument.empty()) left += ' ' + std::string(f.argument);
        // For example, "  --allow-invalid-timestamp on|off" is exactly 34 characters, so its help
        // goes on the next line.
        if (left.size() < 34)
            left.resize(34, ' ');
        else
            left += "\n" + std::string(34, ' ');
        text += left + std::string(f.help) + "\n";
    }
    return text;
}

// Only the link values are set here. Storing them waits for ApplyOperatorActions, after start-up.
void ApplyLinkFlagsBeforeStart(const HeadlessOptions& options, LinkController& link) {
    if (options.listenAddress) link.SetListenAddress(*options.listenAddress);
    if (options.maxConnections) link.SetMaxConnections(*options.maxConnections);
}

// The order is: link settings, conditions, option choices, TCP port, serial port, and protocol
// last. The first result that fails is returned, and earlier steps are not undone here.
WriteResult ApplyOperatorActions(const HeadlessOptions& o, ModuleContext& ctx, LinkController& link) {
    // Each stored setting is stored before it applies; the first that cannot be stored stops here.
    const auto stored = [](const WriteResult& r) { return static_cast<bool>(r); };
    // Already in use since the link started; kept for the next start.
    if (o.listenAddress) {
        // The link settings are judged by SettingMayApply with the context, not by the write
        // result alone as the later steps are.
        if (auto r = link.StoreListenAddress(); !SettingMayApply(ctx, r)) return r;
    }
    if (o.maxConnections) {
        if (auto r = link.StoreMaxConnections(); !SettingMayApply(ctx, r)) return r;
    }
    if (o.acceptConditions) {
        if (auto r = SetAcceptConditions(ctx, *o.acceptConditions); !stored(r)) return r;
    }
    if (auto r = ApplyOptionChoices(o.choices, ctx); !stored(r)) return r;

    if (o.tcpPort) {
        if (auto r = link.SetPortNumber(*o.tcpPort); !stored(r)) return r;
    }
    if (o.serialPort) {
        if (auto r = link.OnSerialPortPicked(*o.serialPort); !stored(r)) return r;
    }
    const Transport transport = o.transport.value_or(ctx.panel.transport);
    // OnProtocolPicked runs when --protocol was given, or when a port flag names the transport in
    // effect. Its result becomes the whole result. For example, --tcp-port under serial only
    // stores the port.
    if (o.transport || (o.tcpPort && transport == Transport::Tcp) || (o.serialPort && transport == Transport::Serial)) {
        return link.OnProtocolPicked(transport);
    }
    return WriteResult::Done();
}

StartOutcome StartWithFlags(const HeadlessOptions& options, ModuleContext& ctx, LinkController& link) {
    // Ports are held so nothing is served while start-up and the flags run. Both failure paths
    // close the link instead of opening the ports.
    link.HoldPorts();
    if (!RunStartUp(ctx, link)) {
        link.CloseLink();
        return StartOutcome::FilesNotUsable;
    }
    WriteResult applied = WriteResult::Done();
    try {
        // Only ReadFailure is caught here. Any other exception leaves StartWithFlags with the
        // ports still held.
        applied = ApplyOperatorActions(options, ctx, link);
    } catch (const ReadFailure& failure) {
        // A file a flag's action reads (the new mode's identity file) cannot be read: that action changed
        // nothing, and the module stops as for a setting that cannot be stored.
        ctx.dialogs.ShowMessage(NotReadMessage(failure));
        applied = failure.AsWriteResult();
    }
    // A failed action, whether it could not be stored or could not be read, ends the start as
    // FlagNotStored.
    if (!applied) {
        link.CloseLink();
        return StartOutcome::FlagNotStored;
    }
    link.OpenHeldPorts();
    return StartOutcome::Serving;
}

}  // namespace zub6
