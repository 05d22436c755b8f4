// zub6-kmc: a KMC simulator for test engineers. Makes or loads a KMC key pair, prints its "PK.ECDH.1"
// record, and runs a whole key load against a running module over TCP.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "KeyLoadRun.h"
#include "core/Numbers.h"
#include "core/ReadFailure.h"
#include "core/Version.h"

namespace {

using namespace zub6;
using namespace zub6::kmcsim;

// The exit codes listed here are the ones Run and main return.
constexpr char kUsage[] =
    "Usage: zub6-kmc [options]\n"
    "Acts as a Key Management Centre (KMC): makes or loads its key pair, prints its record, and runs a\n"
    "whole key load against a running module over TCP, checking the module's side of it.\n\n"
    "KMC key pair (one of; default: a fresh pair for this run only)\n"
    "  --kmc-key FILE        load the pair from FILE (lines NAME=, D=, GNT=, EXPIRY=)\n"
    "  --new-kmc-key FILE    make a fresh pair and save it to FILE\n"
    "  --kmc-name NAME       name of a fresh pair (default ZUB6-TEST-KMC)\n"
    "  --print-record        print the KMC's PK.ECDH.1 record\n"
    "The module's public key (one of; needed for a key load)\n"
    "  --module-record FILE  the module's exported PK.ECDH.1 text\n"
    "  --identity-file FILE  the module's identity file (ZUB6DET.INI or ZUB6EPH.INI)\n"
    "Key load over TCP\n"
    "  --host HOST           default 127.0.0.1\n"
    "  --port PORT           default 5100\n"
    "  --mode 0|1            TCP header mode, default 0\n"
    "  --tag TAG             four-byte tag for mode 1\n"
    "  --timeout MS          per reply, default 10000\n"
    "  --key SPEC            a vending key to load, repeatable: HEX[,TAG=VALUE]... with HEX 16 digits\n"
    "                        (DKG02) or 40 digits (DKG04) and any of the fourteen attribute tags\n"
    "                        (ACT BDT CLM CLU DKG EXP IUT KEN KRN KTC SBM SGC SGN ULM)\n"
    "  --request-only        stop after checking the module's request (no SM?KR)\n"
    "  --no-finish           load the keys but do not send SM?KF\n"
    "Other\n"
    "  --help                print this text and exit\n"
    "  --version             print the version and exit\n"
    "Exit codes: 0 done, 1 refused or a check failed, 2 usage, 3 transport error.\n";

// Command-line settings with their defaults. Parse rejects negative numbers, and it also checks
// port and mode against upper bounds.
struct Options {
    std::string kmcKeyFile, newKmcKeyFile, kmcName = "ZUB6-TEST-KMC", moduleRecordFile, identityFile;
    std::string host = "127.0.0.1", tag;
    int port = 5100, mode = 0, timeoutMs = 10000;
    bool printRecord = false, requestOnly = false, noFinish = false, help = false, version = false;
    std::vector<std::string> keySpecs;
};

// Walks the arguments once. An option that takes a value consumes the next argument, whatever it
// is, so "--host --port" sets host to "--port". Repeats of a single-valued option overwrite
// earlier ones, while --key accumulates. Returns false with error set at the first problem.
bool Parse(const std::vector<std::string>& args, Options& o, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The comma expressions assign the error and yield false, so one return both reports the
        // problem and signals failure.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return error = a + " needs a value", false;
            out = args[++i];
            return true;
        };
        auto number = [&](int& out) {
            std::string text;
            if (!value(text)) return false;
            const auto n = ParseInt(text);
            // Rejects non-numbers and negatives; upper bounds are checked only after the loop, and
            // the timeout has none.
            if (!n || *n < 0) return error = a + " needs a number: " + text, false;
            out = *n;
            return true;
        };
        std::string spec;
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--version")
            o.version = true;
        else if (a == "--print-record")
            o.printRecord = true;
        else if (a == "--request-only")
            o.requestOnly = true;
        else if (a == "--no-finish")
            o.noFinish = true;
        else if (a == "--kmc-key") {
            if (!value(o.kmcKeyFile)) return false;
        } else if (a == "--new-kmc-key") {
            if (!value(o.newKmcKeyFile)) return false;
        } else if (a == "--kmc-name") {
            if (!value(o.kmcName)) return false;
        } else if (a == "--module-record") {
            if (!value(o.moduleRecordFile)) return false;
        } else if (a == "--identity-file") {
            if (!value(o.identityFile)) return false;
        } else if (a == "--host") {
            if (!value(o.host)) return false;
        } else if (a == "--tag") {
            if (!value(o.tag)) return false;
        } else if (a == "--port") {
            if (!number(o.port)) return false;
        } else if (a == "--mode") {
            if (!number(o.mode)) return false;
        } else if (a == "--timeout") {
            if (!number(o.timeoutMs)) return false;
        } else if (a == "--key") {
            if (!value(spec)) return false;
            o.keySpecs.push_back(spec);
        } else
            return error = "unknown option " + a, false;
    }
    // Checked after all arguments, which is why the message names both options.
    if (o.port > 65535 || o.mode > 1) return error = "--port or --mode out of range", false;
    return true;
}

// The KMC key is settled first so that --print-record and --new-kmc-key work without a module,
// then the module key, then the key specs. The TCP connection comes last, so every usage error
// exits before any network contact.
int Run(const Options& o) {
    std::string error;
    std::optional<KmcKey> kmc;
    // --kmc-key wins over a fresh pair: with --new-kmc-key as well, the loaded pair is saved to
    // the new file. Without either option, a fresh pair lives only for this run.
    if (!o.kmcKeyFile.empty())
        kmc = LoadKmcKey(o.kmcKeyFile, error);
    else
        kmc = MakeKmcKey("", o.kmcName);
    // LoadKmcKey fills error but MakeKmcKey does not, hence the fallback text.
    if (!kmc) return std::cerr << "zub6-kmc: " << (error.empty() ? "key generation failed" : error) << "\n", 1;
    if (!o.newKmcKeyFile.empty() && !SaveKmcKey(*kmc, o.newKmcKeyFile))
        return std::cerr << "zub6-kmc: cannot write " << o.newKmcKeyFile << "\n", 1;
    if (o.printRecord) std::cout << kmc->Record() << std::endl;

    std::optional<ModuleKey> module;
    if (!o.moduleRecordFile.empty()) {
        std::ifstream in(o.moduleRecordFile);
        std::stringstream text;
        text << in.rdbuf();
        module = ModuleKeyFromText(text.str());
        // A file that cannot be opened reads as empty text and is reported the same way as a file
        // with no record.
        if (!module) return std::cerr << "zub6-kmc: no PK.ECDH.1 record in " << o.moduleRecordFile << "\n", 2;
    } else if (!o.identityFile.empty()) {
        // ModuleKeyFromIdentityFile lets ReadFailure escape when the file cannot be read; here it
        // becomes exit code 2 with its own message.
        try {
            module = ModuleKeyFromIdentityFile(o.identityFile);
        } catch (const ReadFailure& failure) {
            return std::cerr << "zub6-kmc: " << NotReadMessage(failure) << "\n", 2;
        }
        if (!module) return std::cerr << "zub6-kmc: no module identity in " << o.identityFile << "\n", 2;
    } else {
        // With no module key, only a run that printed or saved a key counts as done.
        if (o.printRecord || !o.newKmcKeyFile.empty()) return 0;
        return std::cerr << "zub6-kmc: a key load needs --module-record or --identity-file\n", 2;
    }

    // The stage decides how far RunKeyLoad goes; --request-only takes precedence over --no-finish.
    KeyLoadPlan plan{*kmc,
                     *module,
                     {},
                     o.requestOnly ? Stage::Request
                     : o.noFinish  ? Stage::Keys
                                   : Stage::Finish,
                     o.timeoutMs};
    // All specs are parsed before connecting, so a bad spec never reaches the module.
    for (const std::string& spec : o.keySpecs) {
        auto key = ParseKeySpec(spec, error);
        if (!key) return std::cerr << "zub6-kmc: " << error << "\n", 2;
        plan.keys.push_back(*key);
    }

    auto client =
        pos::PosClient::ConnectTcp(o.host, static_cast<std::uint16_t>(o.port), o.timeoutMs, error, o.mode, o.tag);
    if (!client) return std::cerr << "zub6-kmc: " << error << "\n", 3;
    const KeyLoadResult result = RunKeyLoad(*client, plan);
    // Exchanges are printed even when the run fails, so the transcript shows the last command and
    // its reply.
    for (const Exchange& e : result.exchanges) std::cout << "> " << e.command << "\n< " << e.reply << "\n";
    if (!result.request.empty()) std::cout << "request: " << result.request << "\n";
    if (result.session) std::cout << "request verified (fingerprints, check value, MacTag_SM)\n";
    if (!result.ok) {
        std::cerr << "zub6-kmc: " << result.error << std::endl;
        // Transport failures exit 3, while refusals and failed checks exit 1.
        return result.transportFailed ? 3 : 1;
    }
    std::cout << "key load done: slot " << result.slotId << ", " << plan.keys.size() << " key(s)" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    // argv[0] is skipped; after a parse error the usage text follows the message.
    if (!Parse(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "zub6-kmc: " << error << "\n" << kUsage;
        return 2;
    }
    // --help takes precedence over --version, and both return before Run, so no key is made.
    if (options.help) return std::cout << kUsage, 0;
    if (options.version) return std::cout << "zub6-kmc " << VersionText() << std::endl, 0;
    return Run(options);
}
