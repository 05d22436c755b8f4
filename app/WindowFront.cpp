/*
 * Runs the module with its operator window, and holds the helpers main uses before choosing a
 * front: a display check and taking out --screenshot. RunWindow builds the ModuleAssembly with
 * window dialogs, applies the link flags and starts the control plane. It then hands MainWindow a
 * start-up callback that runs StartWithFlags and, once serving, starts logging and prints the
 * control URL and the link. After the event loop returns, the pages can be saved as PNG files.
 */
#include "WindowFront.h"

#include <QApplication>
#include <filesystem>
#include <iostream>

#include "ModuleAssembly.h"
#include "core/ComponentNames.h"
#include "ui/HeadlessFront.h"
#include "ui/StartUp.h"
#include "ui/window/MainWindow.h"
#include "ui/window/WindowDialogs.h"

namespace zub6 {

std::string NoDisplayReason() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        // Any one of these set counts as a display; a platform named in QT_QPA_PLATFORM, such as
        // offscreen, may need none.
        if (!qEnvironmentVariableIsEmpty(variable)) return {};
    }
    return "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
#else
    // On other platforms a display is assumed.
    return {};
#endif
}

std::string TakeScreenshotDirectory(std::vector<std::string>& args) {
    for (auto it = args.begin(); it != args.end(); ++it) {
        // Only the first occurrence is taken; a trailing "--screenshot" with no value is left in
        // args.
        if (*it == "--screenshot" && std::next(it) != args.end()) {
            std::string directory = *std::next(it);
            args.erase(it, it + 2);
            return directory;
        }
    }
    return {};
}

std::string WindowUsage() {
    return "\nWith a display the module opens its window; --headless runs it without one.\n"
           "  --screenshot DIR                with the window: when the module stops, save a picture of\n"
           "                                  each page to DIR/<page>.png\n";
}

namespace {

void SavePages(window::MainWindow& window, const std::string& directory) {
    for (const char* page : {component::HomeTab, component::ZUBTab, component::KeysTab, component::DebugTab}) {
        window.ShowPage(page);
        // Lets the page switch be laid out and painted before the grab, so the picture shows this
        // page and not the previous one.
        QApplication::processEvents();
        const std::string file = directory + "/" + page + ".png";
        // Qt picks the image format from the file's .png suffix.
        const bool saved = window.grab().save(QString::fromStdString(file));
        std::cout << (saved ? "Saved " : "Could not save ") << file << std::endl;
    }
}

}  // namespace

int RunWindow(QApplication& app, const HeadlessOptions& options, const std::string& screenshotDirectory) {
    const std::string directory = std::filesystem::current_path().string();
    window::WindowDialogs dialogs(directory);
    ModuleAssembly module(dialogs);
    // Standard output carries the same lines as without a window, for logs and scripts.
    PanelPrinter printer(module.panel, std::cout, !options.quiet);
    // The link flags go in before StartWithFlags runs inside the window's callback.
    ApplyLinkFlagsBeforeStart(options, module.link);

    std::cout << "zub6: running with the window in " << directory << std::endl;
    // The control plane starts before the window exists, so a failure ends with code 1 and no
    // window is shown.
    if (std::string error; !module.StartControl(options, error)) {
        std::cerr << "zub6: control plane: " << error << std::endl;
        return 1;
    }
    window::MainWindow window(module.ctx, module.link, [&] {
        switch (StartWithFlags(options, module.ctx, module.link)) {
            case StartOutcome::Serving:
                break;
            case StartOutcome::FilesNotUsable:
                // The window stays open without logging or the Control and Link lines.
                return;
            case StartOutcome::FlagNotStored:
                // A state the module cannot keep: it stops (its message is on standard error) before serving.
                module.ctx.dialogs.Terminate(1);
                return;
        }
        printer.StartLogging();
        if (module.controlServer) {
            std::cout << "Control: " << module.controlServer->Url() << std::endl;
        }
        std::cout << "Link: " << module.link.Describe() << std::endl;
    });
    // The dialogs had to exist before the module, so they get the window as parent only now.
    dialogs.SetParent(&window);
    window.show();
    const int code = app.exec();
    // The window still exists after the loop ends, so its pages can be grabbed.
    if (!screenshotDirectory.empty()) SavePages(window, screenshotDirectory);
    std::cout << "zub6: stopped" << std::endl;
    return code;
}

}  // namespace zub6
