// zub6: the module. For now it always runs without a window: start-up, the operator's flags, then the
// event loop until SIGINT or SIGTERM.
#include <QCoreApplication>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "ModuleAssembly.h"
#include "StopSignals.h"
#include "ui/HeadlessFront.h"
#include "ui/HeadlessOptions.h"
#include "ui/StartUp.h"

namespace {

int RunHeadless(QCoreApplication& app, const zub6::HeadlessOptions& options) {
    zub6::HeadlessDialogs dialogs(std::cerr);
    zub6::ModuleAssembly module(dialogs);
    zub6::PanelPrinter printer(module.panel, std::cout);
    if (options.listenAddress) module.link.SetListenAddress(*options.listenAddress);

    std::cout << "zub6: running without a window in " << std::filesystem::current_path().string() << std::endl;
    if (!zub6::FormActivate(module.ctx, module.link)) return 1;
    zub6::ApplyOperatorActions(options, module.ctx, module.link);
    printer.StartLogging();
    std::cout << "Conditions " << (module.panel.conditionsAccepted ? "accepted" : "not accepted") << "; "
              << module.panel.Text("Title") << std::endl;
    std::cout << "Link: " << module.link.Describe() << std::endl;

    const int code = app.exec();
    module.link.FormDestroy();
    std::cout << "zub6: stopped" << std::endl;
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    zub6::QuitOnStopSignals();  // before anything is started, so a stop is never abrupt
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed = zub6::ParseHeadlessOptions(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "zub6: " << *error << "\n(zub6 --help lists the options)" << std::endl;
        return 2;
    }
    const auto& options = std::get<zub6::HeadlessOptions>(parsed);
    if (options.help) {
        std::cout << zub6::HeadlessUsage();
        return 0;
    }
    if (options.directory) {
        std::error_code error;
        std::filesystem::current_path(*options.directory, error);
        if (error) {
            std::cerr << "zub6: cannot run in " << *options.directory << ": " << error.message() << std::endl;
            return 1;
        }
    }
    return RunHeadless(app, options);
}
