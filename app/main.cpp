// zub6: the module. With a display it opens the operator window, otherwise (or with --headless) it runs
// without one: start-up, the operator's flags, then the event loop until SIGINT or SIGTERM. A one-shot
// subcommand (generate, export, sanitise) runs one Keys-page action and ends.
#include <QApplication>
#include <QCoreApplication>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "ModuleAssembly.h"
#include "NonBlockingOutput.h"
#include "OneShot.h"
#include "RunDirectory.h"
#include "StandardStreams.h"
#include "StopSignals.h"
#include "WindowFront.h"
#include "core/ComponentNames.h"
#include "core/Version.h"
#include "store/DirectoryLock.h"
#include "ui/HeadlessFront.h"
#include "ui/HeadlessOptions.h"
#include "ui/StartUp.h"

namespace {

int RunHeadless(QCoreApplication& app, const zub6::HeadlessOptions& options) {
    zub6::HeadlessDialogs dialogs(std::cerr);
    zub6::ModuleAssembly module(dialogs);
    zub6::PanelPrinter printer(module.panel, std::cout, !options.quiet);
    zub6::ApplyLinkFlagsBeforeStart(options, module.link);

    std::cout << "zub6: running without a window in " << std::filesystem::current_path().string() << std::endl;
    if (std::string error; !module.StartControl(options, error)) {
        std::cerr << "zub6: control plane: " << error << std::endl;
        return 1;
    }
    switch (zub6::StartWithFlags(options, module.ctx, module.link)) {
        case zub6::StartOutcome::Serving:
            break;
        case zub6::StartOutcome::FilesNotUsable:
            return 1;
        case zub6::StartOutcome::FlagNotStored:
            // A state the module cannot keep: it stops before serving (the reaction has put the file's
            // problem on standard error).
            std::cerr << "zub6: stopped: a setting given on the command line could not be stored" << std::endl;
            return 1;
    }
    printer.StartLogging();
    std::cout << "Conditions " << (module.panel.conditionsAccepted ? "accepted" : "not accepted") << "; "
              << module.panel.Text(zub6::component::Title) << std::endl;
    if (module.controlServer) std::cout << "Control: " << module.controlServer->Url() << std::endl;
    std::cout << "Link: " << module.link.Describe() << std::endl;

    const int code = app.exec();
    module.link.CloseLink();
    std::cout << "zub6: stopped" << std::endl;
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any file is opened: a closed standard stream must not hand its number to a settings file.
    if (!zub6::OpenClosedStandardStreams()) return 1;
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto oneShot = zub6::TakeOneShot(args);
    const std::string screenshots = zub6::TakeScreenshotDirectory(args);
    if (const auto* error = oneShot ? std::get_if<std::string>(&*oneShot) : nullptr) {
        std::cerr << "zub6: " << *error << "\n(zub6 --help lists the options)" << std::endl;
        return 2;
    }
    const auto parsed = zub6::ParseHeadlessOptions(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "zub6: " << *error << "\n(zub6 --help lists the options)" << std::endl;
        return 2;
    }
    const auto& options = std::get<zub6::HeadlessOptions>(parsed);
    if (options.help) {
        std::cout << zub6::HeadlessUsage() << zub6::WindowUsage() << zub6::OneShotUsage();
        return 0;
    }
    if (options.version) {
        std::cout << "zub6 " << zub6::VersionText() << std::endl;
        return 0;
    }
    if (std::string problem; options.directory && !zub6::EnterRunDirectory(*options.directory, problem)) {
        std::cerr << "zub6: " << problem << std::endl;
        return 1;
    }
    // One module per directory: the module and the one-shot actions write the same files.
    const zub6::DirectoryLock lock(std::filesystem::current_path().string());
    if (!lock.Held()) {
        std::cerr << "zub6: " << lock.Problem() << std::endl;
        return 1;
    }
    if (oneShot) return zub6::RunOneShot(std::get<zub6::OneShot>(*oneShot), options);

    const std::string noDisplay = options.headless ? std::string() : zub6::NoDisplayReason();
    if (!options.headless && noDisplay.empty()) {
        QApplication app(argc, argv);
        zub6::QuitOnStopSignals();  // before anything is started, so a stop is never abrupt
        const zub6::NonBlockingOutput out(STDOUT_FILENO, std::cout);
        const zub6::NonBlockingOutput err(STDERR_FILENO, std::cerr);
        return zub6::RunWindow(app, options, screenshots);
    }
    QCoreApplication app(argc, argv);
    zub6::QuitOnStopSignals();
    const zub6::NonBlockingOutput out(STDOUT_FILENO, std::cout);
    const zub6::NonBlockingOutput err(STDERR_FILENO, std::cerr);
    if (!noDisplay.empty()) std::cout << "zub6: " << noDisplay << std::endl;
    return RunHeadless(app, options);
}
