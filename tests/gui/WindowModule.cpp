/*
 * Builds the fixture behind every window test: a window, its module and real settings files in a
 * temporary directory. The constructor runs an optional hook on the still-empty directory, and
 * Show then exposes the window, which triggers start-up. OpenMessages and CloseMessages scan the
 * top-level widgets for visible message boxes. Transact and AsPos run a loopback POS on a worker
 * thread while this thread keeps pumping the event loop. The destructor dismisses any boxes still
 * open.
 */
#include "WindowModule.h"

#include <QAbstractButton>

#include "pos/PosClient.h"
#include "store/FactoryDefaults.h"
#include "store/IniFile.h"

namespace zub6::gui {

void PrepareTcp(const SettingsPaths& paths) {
    for (const std::string* file : {&paths.registers, &paths.config, &paths.ephemeral, &paths.deterministic}) {
        // QVERIFY returns from this void function on failure, so a failed defaults write skips the
        // two SETUP writes that follow.
        QVERIFY(WriteFactoryDefaults(paths, *file));
    }
    QVERIFY(WriteIniValue(paths.config, "SETUP", "SMTYPE", "TSM500"));
    QVERIFY(WriteIniValue(paths.config, "SETUP", "TCPPORT", "0"));
}

WindowModule::WindowModule(const std::function<void(const SettingsPaths&)>& prepare) {
    dialogs.SetParent(&window);
    // The hook runs after the dialogs are parented and before Show, so start-up reads whatever the
    // hook wrote.
    if (prepare) prepare(ctx.paths);
}

WindowModule::~WindowModule() { CloseMessages(); }

void WindowModule::Show() {
    window.show();
    // A failed exposure only warns, and each test's own checks then report what did not happen.
    if (!QTest::qWaitForWindowExposed(&window)) qWarning("window not exposed");
}

QStringList WindowModule::OpenMessages() const {
    QStringList texts;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) texts << box->text();
    }
    return texts;
}

void WindowModule::CloseMessages() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }
    }
    // Flushes deletions already scheduled, so boxes closed by the clicks above do not wait for a
    // later pass of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString WindowModule::Transact(const std::string& command) {
    const std::uint16_t port = ListeningPort();
    // The port is read on this thread and captured by value, so the worker uses only its own
    // copies of the port and command.
    return QString::fromStdString(AsPos([port, command] {
        std::string error;
        auto pos = pos::PosClient::ConnectTcp("127.0.0.1", port, 5000, error);
        if (!pos) return "no connection: " + error;
        const pos::Outcome outcome = pos->Transact(command, 5000);
        return outcome.status == pos::Status::Ok ? outcome.reply.text : "no reply: " + outcome.error;
    }));
}

QString WindowModule::Config(const char* section, const char* key) const {
    return QString::fromStdString(ReadIniValue(ctx.paths.config, section, key));
}

}  // namespace zub6::gui
