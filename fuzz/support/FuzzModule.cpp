/*
 * Prepares the settings files once and gives every input a fresh copy of them. ScratchRoot picks a
 * directory for this process, the constructor fills the template through a throwaway State, and
 * Fresh wipes the working directory, copies the template in and builds a new State over it. Fresh
 * has to run before each input, because it drops the previous State before replacing the files
 * beneath it.
 */
#include "support/FuzzModule.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "store/EventLog.h"
#include "store/FactoryDefaults.h"
#include "store/Registers.h"
#include "ui/StartUp.h"

namespace zub6::fuzz {

namespace fs = std::filesystem;

// Aborting rather than returning turns any request to end the process into a broken property that
// the fuzzer keeps.
void FuzzDialogs::Terminate(int exitCode) {
    std::fprintf(stderr, "fuzz property broken: the module asked to end the process (code %d)\n", exitCode);
    std::abort();
}

// ctx is declared last, so the panel, clock, generator, pump and dialogs it is built from already
// exist when it is constructed.
struct FuzzModule::State {
    explicit State(const fs::path& directory)
        : ctx{SettingsPaths::InDirectory(directory.string()), panel, clock, random, pump, dialogs} {}
    Panel panel;
    FixedClock clock{DateTime{2025, 1, 31, 14, 25, 30}};
    SeededRandom random;
    InstantEventPump pump;
    FuzzDialogs dialogs;
    ModuleContext ctx;
};

namespace {

fs::path ScratchRoot() {
    std::error_code error;
    const fs::path shm = "/dev/shm";
    // Falls back to the system temporary directory when /dev/shm is missing or not writable; error
    // absorbs a failed check.
    const fs::path base =
        fs::is_directory(shm, error) && ::access(shm.c_str(), W_OK) == 0 ? shm : fs::temp_directory_path();
    // The process id keeps concurrent fuzzing processes apart; anything left under that name is
    // removed first.
    fs::path root = base / ("zub6-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(root, error);
    fs::create_directories(root);
    return root;
}

void CopyFiles(const fs::path& from, const fs::path& to) {
    // Emptying the destination first also removes files that an earlier input created and the
    // template lacks.
    for (const auto& entry : fs::directory_iterator(to)) fs::remove_all(entry.path());
    for (const auto& entry : fs::directory_iterator(from)) fs::copy_file(entry.path(), to / entry.path().filename());
}

}  // namespace

FuzzModule::FuzzModule(const Preparation& prepare)
    : root_(ScratchRoot()), template_(root_ / "template"), work_(root_ / "work") {
    fs::create_directories(template_);
    fs::create_directories(work_);
    // setup is local, so its context ends with the constructor; only the files it wrote remain as
    // the template.
    State setup(template_);
    setup.panel.conditionsAccepted = true;
    if (!EnsureSettingsFiles(setup.ctx)) std::abort();
    ShowIdentity(setup.ctx);
    FillKeyView(setup.ctx);
    if (prepare) prepare(setup.ctx);
}

FuzzModule::~FuzzModule() {
    // The State goes before its directory is removed.
    state_.reset();
    std::error_code error;
    fs::remove_all(root_, error);
}

ModuleContext& FuzzModule::Fresh(const Options& options) {
    // The previous State is released before its files are replaced.
    state_.reset();
    CopyFiles(template_, work_);
    state_ = std::make_unique<State>(work_);
    state_->panel.conditionsAccepted = true;
    state_->panel.options = options;
    ShowIdentity(state_->ctx);
    FillKeyView(state_->ctx);
    LoadLog(state_->ctx);
    return state_->ctx;
}

}  // namespace zub6::fuzz
