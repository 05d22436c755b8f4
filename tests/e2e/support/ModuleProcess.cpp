#include "support/ModuleProcess.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTcpServer>

namespace zub6::e2e {

std::string ModuleExecutable() { return ZUB6_EXECUTABLE; }

std::uint16_t FreeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

ModuleProcess::ModuleProcess(const std::string& directory, const std::vector<std::string>& args) {
    QStringList arguments;
    for (const auto& a : args) arguments << QString::fromStdString(a);
    process_.setWorkingDirectory(QString::fromStdString(directory));
    process_.start(QString::fromStdString(ModuleExecutable()), arguments);
    if (process_.waitForStarted(10000)) ready_ = WaitForOutput("\nLink: ", 20000);
}

ModuleProcess::~ModuleProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void ModuleProcess::Drain() {
    const QByteArray out = process_.readAllStandardOutput();
    out_.append(out.constData(), static_cast<std::size_t>(out.size()));
    const QByteArray err = process_.readAllStandardError();
    err_.append(err.constData(), static_cast<std::size_t>(err.size()));
}

bool ModuleProcess::WaitForOutput(const std::string& text, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        Drain();
        if (out_.find(text) != std::string::npos) return true;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || process_.state() == QProcess::NotRunning) return false;
        process_.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 200)));
    }
}

std::string ModuleProcess::Output() {
    Drain();
    return out_;
}

std::string ModuleProcess::Errors() {
    Drain();
    return err_;
}

int ModuleProcess::Stop() {
    if (process_.state() != QProcess::NotRunning) process_.terminate();
    return WaitForExit();
}

int ModuleProcess::WaitForExit(int timeoutMs) {
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(timeoutMs)) return -1;
    Drain();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

}  // namespace zub6::e2e
