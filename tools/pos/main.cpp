// zub6-pos: sends one command to a module as a POS does and prints the reply; `replay FILE` sends a saved
// journal's requests again and compares the replies.
#include <QCoreApplication>

#include <algorithm>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Hex.h"
#include "core/Numbers.h"
#include "core/Version.h"
#include "pos/PosClient.h"
#include "pos/Replay.h"

namespace {

// These values are the exit statuses described at the end of kUsage.
constexpr int kUsageError = 1;
constexpr int kTransportError = 2;  // no connection, connection lost, or no reply in time
constexpr int kBadReply = 3;        // a reply whose check value (or frame) is wrong
constexpr int kReplayDiffers = 4;   // replay: a reply differs from the saved one

const char* const kUsage =
    "Usage: zub6-pos [options] COMMAND\n"
    "       zub6-pos [--host H] [--port N] [--serial DEVICE] [--baud N] [--timeout MS] [--ignore N,...]\n"
    "                replay FILE\n"
    "Frames COMMAND (e.g. GL?RS or SM?QD) with its check value, sends it and prints the reply text.\n"
    "replay FILE sends every request of a saved journal (GET /journal?format=jsonl: JSON lines) in order,\n"
    "one connection for each saved connection (with the saved TCP header mode and tag), compares each\n"
    "reply with the saved one and prints the differences: sequence, field (0 the mnemonic and status,\n"
    "then 1, 2, ... the values split on '~'), saved and got. An exchange with a fault in the saved run, or\n"
    "without a reply, is sent but not compared. FILE: at most 64 MiB, 262144 bytes a line, 100000 exchanges.\n"
    "  --host H          module address (default 127.0.0.1)\n"
    "  --port N          module TCP port (default 5100)\n"
    "  --mode 0|1        TCP header: 0 short, 1 long with a tag (default 0)\n"
    "  --tag HEX         mode 1 tag, four bytes as eight hex digits (default 00000000)\n"
    "  --serial DEVICE   use the serial line on DEVICE instead of TCP\n"
    "  --baud N          serial baud rate (default 9600)\n"
    "  --timeout MS      how long to wait for the reply (default 10000; echo delays need more)\n"
    "  --check XXXX      send these four characters instead of the computed check value\n"
    "  --ignore N,...    replay: leave these reply fields out of the comparison\n"
    "  --hex             also print every reply byte in hex\n"
    "  --help            print this text and exit\n"
    "  --version         print the version and exit\n"
    "Exit status: 0 reply received and its check value correct, 1 usage, 2 transport error or time-out,\n"
    "3 reply with a wrong check value. replay: 0 every compared reply as saved, 1 usage or a FILE that\n"
    "cannot be read (nothing sent), 2 a connection could not be made, 4 a reply differs, is missing or has\n"
    "a wrong check value.\n";

// Option values are checked and kept by Parse; main or Replay then uses them, depending on
// `replay`.
struct Arguments {
    std::string host = "127.0.0.1";
    int port = 5100;
    int mode = 0;
    std::string tag = std::string(4, '\0');
    std::optional<std::string> serial;
    int baud = 9600;
    int timeoutMs = 10000;
    std::optional<std::string> check;
    bool hex = false;
    bool version = false;  // --version: print it and do nothing else
    std::string command;
    bool replay = false;  // replay FILE: `command` is the file
    std::set<std::size_t> ignore;
    // Parse fills this so that replay can reject the first such option by name.
    std::vector<std::string> singleOnly;  // options given that only one command takes
};

// "2,3": field numbers; empty when not a list of them.
std::optional<std::set<std::size_t>> FieldList(const std::string& text) {
    // Duplicates in the list collapse in the set.
    std::set<std::size_t> fields;
    // `at` runs up to and including the size so the piece after the last comma is read: for "2,3"
    // the pieces are "2" and "3", and `at` ends at 4.
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const auto n = zub6::ParseDigits(std::string_view(text).substr(at, comma - at));
        // 9999 is the bound named in the --ignore error text.
        if (!n || *n > 9999) return std::nullopt;
        fields.insert(static_cast<std::size_t>(*n));
        at = comma + 1;
    }
    return fields;
}

// A return with `error` set; --help also returns nothing, but with an empty error, which main
// treats as a request for the usage text.
std::optional<Arguments> Fail(std::string& error, std::string text) {
    error = std::move(text);
    return std::nullopt;
}

// Options may come before or after the command. Each option is checked as it is met, and the first
// problem ends parsing.
std::optional<Arguments> Parse(const std::vector<std::string>& args, std::string& error) {
    Arguments a;
    bool haveCommand = false;
    bool haveIgnore = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Taking a value moves `i` past it, so the loop does not read it as an argument; at the
        // end of the list it gives nothing.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        // A value that is missing, not a number or outside [low, high] gives nothing, and the
        // caller reports the option.
        auto number = [&](int low, int high) -> std::optional<int> {
            const auto v = value();
            const auto n = v ? zub6::ParseInt(*v) : std::nullopt;
            if (!n || *n < low || *n > high) return std::nullopt;
            return n;
        };
        std::optional<int> n;
        if (arg == "--help" || arg == "-h") {
            error.clear();
            return std::nullopt;
        } else if (arg == "--version") {
            a.version = true;
            return a;
        } else if (arg == "--hex") {
            a.hex = true;
            a.singleOnly.push_back(arg);
        } else if (arg == "--host") {
            const auto v = value();
            if (!v) return Fail(error, "--host needs a value");
            a.host = *v;
        } else if (arg == "--port") {
            if (!(n = number(1, 65535))) return Fail(error, "--port needs a port number");
            a.port = *n;
        } else if (arg == "--mode") {
            if (!(n = number(0, 1))) return Fail(error, "--mode needs 0 or 1");
            a.mode = *n;
            a.singleOnly.push_back(arg);
        } else if (arg == "--tag") {
            const auto v = value();
            const auto bytes = v ? zub6::FromHex(*v) : std::nullopt;
            if (!bytes || bytes->size() != 4) return Fail(error, "--tag needs eight hex digits");
            a.tag.assign(bytes->begin(), bytes->end());
            a.singleOnly.push_back(arg);
        } else if (arg == "--serial") {
            a.serial = value();
            if (!a.serial) return Fail(error, "--serial needs a device");
        } else if (arg == "--baud") {
            if (!(n = number(1, 4000000))) return Fail(error, "--baud needs a baud rate");
            a.baud = *n;
        } else if (arg == "--timeout") {
            if (!(n = number(1, 3600000))) return Fail(error, "--timeout needs milliseconds");
            a.timeoutMs = *n;
        } else if (arg == "--check") {
            a.check = value();
            if (!a.check || a.check->size() != 4) return Fail(error, "--check needs four characters");
            a.singleOnly.push_back(arg);
        } else if (arg == "--ignore") {
            const auto v = value();
            const auto fields = v ? FieldList(*v) : std::nullopt;
            if (!fields) return Fail(error, "--ignore needs field numbers separated by commas (0 to 9999)");
            a.ignore.insert(fields->begin(), fields->end());
            haveIgnore = true;
        } else if (arg.starts_with("--")) {
            return Fail(error, "unknown option " + arg);
        } else if (!haveCommand && !a.replay && arg == "replay") {
            a.replay = true;
        } else if (!haveCommand) {
            a.command = arg;
            haveCommand = true;
        } else {
            // After the command, or after the file in replay, any further word is an error.
            return Fail(error, a.replay ? "replay takes one file" : "one command only");
        }
    }
    // This is tested before the general check so replay without a file gets its own message.
    if (a.replay && !haveCommand) return Fail(error, "replay needs a file");
    if (!haveCommand) return Fail(error, "no command given");
    // The first single-command option given is the one named.
    if (a.replay && !a.singleOnly.empty())
        return Fail(error, a.singleOnly.front() + " does not apply to replay (the saved mode and tag are sent)");
    if (!a.replay && haveIgnore) return Fail(error, "--ignore applies to replay only");
    return a;
}

// replay FILE: the whole file is read and checked before anything is sent.
int Replay(const Arguments& a) {
    using zub6::pos::ReplayResult;
    std::string error;
    // The whole file is read and validated before any connection is made.
    const auto saved = zub6::pos::ReadSavedJournal(a.command, error);
    if (!saved) {
        std::cerr << "zub6-pos: " << error << std::endl;
        return kUsageError;
    }
    // The first serial exchange is found so the error can name its line.
    const auto serial =
        std::find_if(saved->begin(), saved->end(), [](const zub6::pos::SavedExchange& e) { return e.serial; });
    if (serial != saved->end() && !a.serial) {
        std::cerr << "zub6-pos: " << a.command << ":" << serial->line
                  << ": an exchange of the serial line: give --serial DEVICE to replay it" << std::endl;
        return kUsageError;
    }
    zub6::pos::ReplayTarget target;
    target.host = a.host;
    // --port was limited to 1 to 65535, so the cast keeps the value.
    target.port = static_cast<std::uint16_t>(a.port);
    target.serial = a.serial;
    target.baud = a.baud;
    target.timeoutMs = a.timeoutMs;
    target.ignore = a.ignore;
    // Replay writes the differences and summary to stdout and a connection failure to stderr.
    switch (zub6::pos::Replay(*saved, target, std::cout, std::cerr)) {
        case ReplayResult::Same:
            return 0;
        case ReplayResult::Different:
            return kReplayDiffers;
        case ReplayResult::NoConnection:
            return kTransportError;
    }
    // Reached only by a value outside the enumerators.
    return kTransportError;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string error;
    // argv[0], the program name, is left out of the parsed arguments.
    const auto parsed = Parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!parsed) {
        // An empty error means --help, which prints usage to stdout and exits 0; a real error goes
        // to stderr with the usage and exits 1.
        if (error.empty()) {
            std::cout << kUsage;
            return 0;
        }
        std::cerr << "zub6-pos: " << error << "\n" << kUsage;
        return kUsageError;
    }
    const Arguments& a = *parsed;
    if (a.version) {
        std::cout << "zub6-pos " << zub6::VersionText() << std::endl;
        return 0;
    }
    if (a.replay) return Replay(a);
    // A single command gives the mode and tag to the TCP connection, whereas replay frames each
    // request with its saved ones.
    const auto client = a.serial ? zub6::pos::PosClient::OpenSerial(*a.serial, a.baud, error)
                                 : zub6::pos::PosClient::ConnectTcp(a.host, static_cast<std::uint16_t>(a.port),
                                                                    a.timeoutMs, error, a.mode, a.tag);
    if (!client) {
        std::cerr << "zub6-pos: " << error << std::endl;
        return kTransportError;
    }
    // When --check is given, its four characters are sent in place of the computed check value, so
    // a module's handling of a wrong one can be tried.
    if (!client->SendCommand(a.command, a.check)) {
        std::cerr << "zub6-pos: sending failed" << std::endl;
        return kTransportError;
    }
    const auto outcome = client->ReadReply(a.timeoutMs);
    if (outcome.status == zub6::pos::Status::Timeout || outcome.status == zub6::pos::Status::TransportError) {
        std::cerr << "zub6-pos: " << outcome.error << std::endl;
        return kTransportError;
    }
    // The reply text is printed even when its check value is wrong; the error and exit status 3
    // follow.
    std::cout << outcome.reply.text << std::endl;
    if (a.hex) std::cout << zub6::pos::HexBytes(outcome.reply.raw) << std::endl;
    if (outcome.status == zub6::pos::Status::BadReply) {
        std::cerr << "zub6-pos: " << outcome.error << std::endl;
        return kBadReply;
    }
    return 0;
}
