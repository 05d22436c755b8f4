// A running module with its window, over real settings files in a fresh temporary directory, with real
// ports wired as the zub6 executable wires them, and a fixed clock, for tests that click the window's widgets. Also a POS that talks to it over
// TCP on loopback while the window's event loop keeps running.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "core/ComponentNames.h"
#include "core/ModuleContext.h"
#include "link/Dispatcher.h"
#include "link/LinkController.h"
#include "link/qt/ModuleLink.h"
#include "link/qt/QtEventPump.h"
#include "link/qt/QtPortDriver.h"
#include "support/TestModule.h"
#include "ui/StartUp.h"
#include "ui/window/MainWindow.h"
#include "ui/window/WindowDialogs.h"

namespace zub6::gui {

class WindowModule {
public:
    // prepare runs on the empty working directory before the window starts the module.
    explicit WindowModule(const std::function<void(const SettingsPaths&)>& prepare = {});
    ~WindowModule();

    // Shows the window, which runs the start-up sequence.
    void Show();

    template <typename W>
    W* Find(const char* name) {
        W* widget = window.findChild<W*>(name);
        if (!widget) qFatal("no widget named %s", name);
        return widget;
    }
    QTabWidget* Pages() { return Find<QTabWidget>(component::PageControl); }
    QString ActivePage() { return Pages()->currentWidget()->objectName(); }

    // Texts of the message boxes open now; closing them as the operator would.
    QStringList OpenMessages() const;
    void CloseMessages();

    // Runs a POS's work (blocking socket calls) in a thread of its own while this thread keeps the window
    // and the module running; returns its result. Bounded: the POS's own time-outs end it.
    template <typename Job>
    auto AsPos(Job job) -> decltype(job()) {
        auto result = std::async(std::launch::async, std::move(job));
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return result.get();
    }
    // Sends a command as a POS on loopback and returns the reply text (or what went wrong).
    QString Transact(const std::string& command);
    std::uint16_t ListeningPort() const { return driver.TcpListeningPort(); }

    QString Config(const char* section, const char* key) const;

    test::TempDir dir;
    Panel panel;
    FixedClock clock{DateTime{2025, 1, 31, 14, 25, 30}};
    SeededRandom random;
    QtEventPump pump;
    window::WindowDialogs dialogs{dir.path().string()};
    ModuleContext ctx{SettingsPaths::InDirectory(dir.path().string()), panel, clock, random, pump, dialogs};
    ModuleLink assembled{ctx};
    QtPortDriver& driver = assembled.driver;
    LinkController& link = assembled.link;
    int starts = 0;          // runs of the start-up sequence
    bool startedUp = false;  // the last run created every file it had to
    window::MainWindow window{ctx, link, [this] {
                                  ++starts;
                                  startedUp = RunStartUp(ctx, link);
                              }};
};

// Settings that start the module listening on TCP on a port the system chooses.
void PrepareTcp(const SettingsPaths& paths);

}  // namespace zub6::gui
