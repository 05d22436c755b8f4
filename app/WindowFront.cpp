#include "WindowFront.h"

#include <QApplication>
#include <filesystem>
#include <iostream>

#include "ModuleAssembly.h"
#include "ui/HeadlessFront.h"
#include "ui/StartUp.h"
#include "ui/window/MainWindow.h"
#include "ui/window/WindowDialogs.h"

namespace zub6 {

std::string NoDisplayReason() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(variable)) return {};
    }
    return "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
#else
    return {};
#endif
}

int RunWindow(QApplication& app, const HeadlessOptions& options) {
    const std::string directory = std::filesystem::current_path().string();
    window::WindowDialogs dialogs(directory);
    ModuleAssembly module(dialogs);
    // Standard output carries the same lines as without a window, for logs and scripts.
    PanelPrinter printer(module.panel, std::cout);
    if (options.listenAddress) module.link.SetListenAddress(*options.listenAddress);

    std::cout << "zub6: running with the window in " << directory << std::endl;
    window::MainWindow window(module.ctx, module.link, [&] {
        if (!FormActivate(module.ctx, module.link)) return;
        ApplyOperatorActions(options, module.ctx, module.link);
        printer.StartLogging();
        std::cout << "Link: " << module.link.Describe() << std::endl;
    });
    dialogs.SetParent(&window);
    window.show();
    const int code = app.exec();
    std::cout << "zub6: stopped" << std::endl;
    return code;
}

}  // namespace zub6
