/*
 * Parses a one-shot subcommand out of the arguments and runs it on a module context built on the
 * spot, with an instant event pump and dialogs that print to standard error. TakeOneShot consumes
 * the verb and its operands, and pulls "--save FILE" out for generate, so the remaining flags go
 * to the usual option parser. RunAction repeats the part of start-up these actions rely on, then
 * calls the same button handlers as the window. RunOneShot turns a ReadFailure into a message, and
 * every failure into exit code 1.
 */
#include "OneShot.h"

#include <algorithm>
#include <iostream>

#include "core/Clock.h"
#include "core/ComponentNames.h"
#include "core/EventPump.h"
#include "core/Random.h"
#include "core/ReadFailure.h"
#include "kmc/KekSlot.h"
#include "store/FactoryDefaults.h"
#include "store/IniFile.h"
#include "store/IniNames.h"
#include "store/Registers.h"
#include "ui/HeadlessFront.h"
#include "ui/KeyActions.h"
#include "ui/StartUp.h"

namespace zub6 {
namespace {

// Messages to standard error; the save dialog answers with the file named on the command line.
class OneShotDialogs final : public OperatorDialogs {
public:
    explicit OneShotDialogs(std::string file) : file_(std::move(file)) {}
    void ShowMessage(std::string_view text) override { std::cerr << PrintableLine(text) << std::endl; }
    // The question is ignored: every save gets the command line's file, and an empty file refuses
    // the save.
    std::optional<std::string> AskSaveFileName(std::string_view) override {
        if (file_.empty()) return std::nullopt;
        return file_;
    }
    void Terminate(int exitCode) override {
        std::cout.flush();
        std::exit(exitCode);
    }

private:
    std::string file_;
};

// Each key pair has two accepted names, by algorithm and by owner.
std::optional<IdentityKey> KeyNamed(const std::string& name) {
    if (name == "ecdsa" || name == "manufacturer") return IdentityKey::Manufacturer;
    if (name == "ecdh" || name == "module") return IdentityKey::Module;
    return std::nullopt;
}

}  // namespace

std::optional<std::variant<OneShot, std::string>> TakeOneShot(std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    const std::string verb = args.front();
    OneShot shot;
    // The count of leading arguments consumed: 1 for sanitise, 2 for generate, 3 for export.
    std::size_t used = 1;
    if (verb == "sanitise") {
        shot.action = OneShot::Action::Sanitise;
    } else if (verb == "generate" || verb == "export") {
        shot.action = verb == "generate" ? OneShot::Action::Generate : OneShot::Action::Export;
        const auto key = args.size() > 1 ? KeyNamed(args[1]) : std::nullopt;
        if (!key) return verb + " needs the key pair: ecdsa (manufacturer) or ecdh (module)";
        shot.key = *key;
        used = 2;
        if (shot.action == OneShot::Action::Export) {
            // A file starting with '-' is rejected as a forgotten operand. "export ecdsa --dir x"
            // fails here rather than writing a file named "--dir".
            if (args.size() < 3 || args[2].empty() || args[2].front() == '-') return "export needs the file to write";
            shot.file = args[2];
            used = 3;
        } else if (const auto save = std::find(args.begin() + 2, args.end(), "--save"); save != args.end()) {
            if (std::next(save) == args.end() || std::next(save)->empty()) return "--save needs the file to write";
            shot.file = *std::next(save);
            args.erase(save, save + 2);
        }
    } else {
        // Any other first word is no subcommand and stays in args for the flag parser.
        return std::nullopt;
    }
    args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(used));
    return shot;
}

std::string OneShotUsage() {
    return "\nOne-shot actions of the Keys page (run, store what the window's button stores, and end; only\n"
           "--dir and --mode apply to them):\n"
           "  zub6 generate ecdsa|ecdh [--save FILE]   generate the manufacturer (ecdsa) or module (ecdh) key pair\n"
           "                                           in the current mode, and save its record to FILE\n"
           "  zub6 export ecdsa|ecdh FILE              export the stored record to FILE\n"
           "  zub6 sanitise                            erase every register, empty the KEK slot (state NONE)\n";
}

namespace {

int RunAction(const OneShot& shot, const HeadlessOptions& options, OneShotDialogs& dialogs) {
    Panel panel;
    SystemClock clock;
    SeededRandom random;
    InstantEventPump pump;
    ModuleContext ctx{PathsInWorkingDirectory(), panel, clock, random, pump, dialogs};

    // What start-up sets up that these actions use: the files, the mode and the identity boxes. Every
    // problem of a file is printed on standard error by the dialogs; nothing is printed as done unless
    // it was stored.
    panel.startingUp = true;
    // A failure here has already been printed by the dialogs.
    if (!EnsureSettingsFiles(ctx)) return 1;
    // The file's own mode, rewritten as start-up does: while starting up it applies even when the rewrite
    // fails, and the dialogs have printed that failure.
    static_cast<void>(
        SetDeterministic(ctx, ReadIniValue(ctx.paths.config, ini::section::KAS, ini::key::MODE) == "Deterministic"));
    panel.startingUp = false;
    ShowIdentity(ctx);
    // The --mode flag applies after the file's mode and so overrides it; unlike the start-up
    // rewrite, failing to store it ends the action with 1.
    if (options.choices.deterministic && !SetDeterministic(ctx, *options.choices.deterministic)) return 1;
    FillKeyView(ctx);

    // The public key box of the chosen pair, printed once generation succeeds.
    const char* box = shot.key == IdentityKey::Manufacturer ? component::HSM_ECDSA_PUBKEY : component::HSM_ECDH_PUBKEY;
    switch (shot.action) {
        case OneShot::Action::Generate: {
            if (OnGenerateKeyPairClicked(ctx, shot.key) != GenerationResult::Generated) return 1;
            std::cout << panel.Text(box) << std::endl;
            // Saves only when --save named a file; the save handler gets that file from
            // AskSaveFileName.
            if (!shot.file.empty() && OnSavePublicKeyClicked(ctx, shot.key) != ExportResult::Written) return 1;
            return 0;
        }
        case OneShot::Action::Export:
            // For export the file is never empty, since TakeOneShot requires it, so the dialog
            // answers with it.
            if (OnSavePublicKeyClicked(ctx, shot.key) != ExportResult::Written) return 1;
            std::cout << "Saved " << shot.file << std::endl;
            return 0;
        case OneShot::Action::Sanitise:
            if (!Sanitise(ctx)) return 1;
            std::cout << "Registers erased; KEK slot " << ReadKekSlot(ctx).state << std::endl;
            return 0;
    }
    // Reached only for an Action value outside the enumerators.
    return 1;
}

}  // namespace

int RunOneShot(const OneShot& shot, const HeadlessOptions& options) {
    OneShotDialogs dialogs(shot.file);
    try {
        return RunAction(shot, options, dialogs);
    } catch (const ReadFailure& failure) {
        // A file the action needs cannot be read: nothing is printed as done.
        dialogs.ShowMessage(NotReadMessage(failure));
        return 1;
    }
}

}  // namespace zub6
