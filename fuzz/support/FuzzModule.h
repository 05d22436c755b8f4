// The module as a fuzz target sees it: settings files made once per process from the factory contents
// (and an optional preparation), copied afresh into the working directory before every input, and a new
// operator state, fixed clock and seeded generator each time. So every input starts from the same state
// and a saved input replays exactly. The directories live in /dev/shm where it exists: the durable writes
// of the settings files cost little there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/ModuleContext.h"

namespace zub6::fuzz {

// Message boxes are dropped; ending the process is a fault that a fuzz input must never cause.
class FuzzDialogs final : public OperatorDialogs {
public:
    void ShowMessage(std::string_view) override {}
    std::optional<std::string> AskSaveFileName(std::string_view) override { return std::nullopt; }
    void Terminate(int exitCode) override;
};

class FuzzModule {
public:
    using Preparation = std::function<void(ModuleContext&)>;
    // prepare runs once over the factory files, before they become the template.
    explicit FuzzModule(const Preparation& prepare = {});
    ~FuzzModule();
    FuzzModule(const FuzzModule&) = delete;
    FuzzModule& operator=(const FuzzModule&) = delete;

    // The working files reset to the template, a fresh panel (conditions accepted, identity boxes filled
    // from the current identity file) with the given options.
    ModuleContext& Fresh(const Options& options = Options{});

private:
    struct State;
    std::filesystem::path root_;
    std::filesystem::path template_;
    std::filesystem::path work_;
    std::unique_ptr<State> state_;
};

}  // namespace zub6::fuzz
