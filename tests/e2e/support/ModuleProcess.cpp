/*
 * Runs the zub6 executable as a child with --headless, writing its standard output and error to
 * files in a private temporary directory that Output and Errors reread on every call. Readiness,
 * WaitForOutput and the order checks in the tests all read those files. No event loop runs, so
 * Running is also the poll that lets QProcess notice an exit, and WaitForOutput spins on it. Stop
 * sends SIGTERM and then waits like WaitForExit; the destructor does the same but falls back to
 * SIGKILL after five seconds.
 */
#include "support/ModuleProcess.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTcpServer>

#include <cstdlib>

namespace zub6::e2e {

std::string ModuleExecutable() {
    // ZUB6_MODULE_EXECUTABLE runs the same tests against another build of zub6.
    const char* other = std::getenv("ZUB6_MODULE_EXECUTABLE");
    // An empty variable is ignored, and ZUB6_EXECUTABLE is the path given to this build at compile
    // time.
    return other != nullptr && *other != '\0' ? other : ZUB6_EXECUTABLE;
}

std::uint16_t FreeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Port 0 makes the system choose; the probe closes when it leaves scope, which frees the port
    // for the module.
    return probe.serverPort();
}

ModuleProcess::ModuleProcess(const std::string& directory, const std::vector<std::string>& args, const Launch& launch) {
    // Without a window even where a display is available: the tests read what the module prints.
    QStringList arguments{"--headless"};
    for (const auto& a : args) arguments << QString::fromStdString(a);
    process_.setWorkingDirectory(QString::fromStdString(directory));
    process_.setStandardOutputFile(QString::fromStdString(logs_.File("out")));
    process_.setStandardErrorFile(QString::fromStdString(logs_.File("err")));
    if (launch.inChild) process_.setChildProcessModifier(launch.inChild);
    process_.start(QString::fromStdString(ModuleExecutable()), arguments);
    // With waitForLink off, a started process counts as ready. The leading newline means "Link: "
    // must begin a line after the first one.
    if (process_.waitForStarted(10000)) ready_ = !launch.waitForLink || WaitForOutput("\nLink: ", 20000);
}

ModuleProcess::~ModuleProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

bool ModuleProcess::Running() {
    // Also the moment at which QProcess notices an exit, since no event loop runs here.
    return process_.state() != QProcess::NotRunning && !process_.waitForFinished(10);
}

bool ModuleProcess::WaitForOutput(const std::string& text, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (Output().find(text) != std::string::npos) return true;
        // One last read after the deadline or the exit, so text written just before the process
        // ended is still found.
        if (clock.elapsed() >= timeoutMs || !Running()) return Output().find(text) != std::string::npos;
    }
}

std::string ModuleProcess::Output() { return test::ReadFile(logs_.File("out")); }

std::string ModuleProcess::Errors() { return test::ReadFile(logs_.File("err")); }

int ModuleProcess::Stop() {
    if (process_.state() != QProcess::NotRunning) process_.terminate();
    return WaitForExit();
}

int ModuleProcess::WaitForExit(int timeoutMs) {
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(timeoutMs)) return -1;
    // A crash or a signal gives -1, as a time-out does, so only a normal exit yields its own code.
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void ModuleProcess::Kill() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(10000);
}

}  // namespace zub6::e2e
