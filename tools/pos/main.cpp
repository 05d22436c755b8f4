// zub6-pos: sends one command to a module as a POS does and prints the reply.
#include <QCoreApplication>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/Hex.h"
#include "core/Numbers.h"
#include "core/Version.h"
#include "pos/PosClient.h"

namespace {

constexpr int kUsageError = 1;
constexpr int kTransportError = 2;  // no connection, connection lost, or no reply in time
constexpr int kBadReply = 3;        // a reply whose check value (or frame) is wrong

const char* const kUsage =
    "Usage: zub6-pos [options] COMMAND\n"
    "Frames COMMAND (e.g. GL?RS or SM?QD) with its check value, sends it and prints the reply text.\n"
    "  --host H          module address (default 127.0.0.1)\n"
    "  --port N          module TCP port (default 5100)\n"
    "  --mode 0|1        TCP header: 0 short, 1 long with a tag (default 0)\n"
    "  --tag HEX         mode 1 tag, four bytes as eight hex digits (default 00000000)\n"
    "  --serial DEVICE   use the serial line on DEVICE instead of TCP\n"
    "  --baud N          serial baud rate (default 9600)\n"
    "  --timeout MS      how long to wait for the reply (default 10000; echo delays need more)\n"
    "  --check XXXX      send these four characters instead of the computed check value\n"
    "  --hex             also print every reply byte in hex\n"
    "  --help            print this text and exit\n"
    "  --version         print the version and exit\n"
    "Exit status: 0 reply received and its check value correct, 1 usage, 2 transport error or time-out,\n"
    "3 reply with a wrong check value.\n";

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
};

std::optional<Arguments> Fail(std::string& error, std::string text) {
    error = std::move(text);
    return std::nullopt;
}

std::optional<Arguments> Parse(const std::vector<std::string>& args, std::string& error) {
    Arguments a;
    bool haveCommand = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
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
        } else if (arg == "--tag") {
            const auto v = value();
            const auto bytes = v ? zub6::FromHex(*v) : std::nullopt;
            if (!bytes || bytes->size() != 4) return Fail(error, "--tag needs eight hex digits");
            a.tag.assign(bytes->begin(), bytes->end());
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
        } else if (arg.starts_with("--")) {
            return Fail(error, "unknown option " + arg);
        } else if (!haveCommand) {
            a.command = arg;
            haveCommand = true;
        } else {
            return Fail(error, "one command only");
        }
    }
    if (!haveCommand) return Fail(error, "no command given");
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string error;
    const auto parsed = Parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!parsed) {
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
    const auto client = a.serial ? zub6::pos::PosClient::OpenSerial(*a.serial, a.baud, error)
                                 : zub6::pos::PosClient::ConnectTcp(a.host, static_cast<std::uint16_t>(a.port),
                                                                    a.timeoutMs, error, a.mode, a.tag);
    if (!client) {
        std::cerr << "zub6-pos: " << error << std::endl;
        return kTransportError;
    }
    if (!client->SendCommand(a.command, a.check)) {
        std::cerr << "zub6-pos: sending failed" << std::endl;
        return kTransportError;
    }
    const auto outcome = client->ReadReply(a.timeoutMs);
    if (outcome.status == zub6::pos::Status::Timeout || outcome.status == zub6::pos::Status::TransportError) {
        std::cerr << "zub6-pos: " << outcome.error << std::endl;
        return kTransportError;
    }
    std::cout << outcome.reply.text << std::endl;
    if (a.hex) std::cout << zub6::pos::HexBytes(outcome.reply.raw) << std::endl;
    if (outcome.status == zub6::pos::Status::BadReply) {
        std::cerr << "zub6-pos: " << outcome.error << std::endl;
        return kBadReply;
    }
    return 0;
}
