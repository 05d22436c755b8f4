/*
 * Starts socat joining two raw pseudo-terminals with echo off, each reached through a link at a
 * path, and polls for up to ten seconds until both links exist. Ready stays false if socat fails
 * to start, exits, or the links never appear. The destructor stops socat with SIGTERM, then with
 * SIGKILL after five seconds.
 */
#include "support/PtyPair.h"

#include <QElapsedTimer>
#include <QThread>

#include <filesystem>

namespace zub6::e2e {

PtyPair::PtyPair(const std::string& directory, const std::string& name)
    : a_(directory + "/" + name + "-a"), b_(directory + "/" + name + "-b") {
    socat_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    socat_.start("socat", {QString::fromStdString("pty,raw,echo=0,link=" + a_),
                           QString::fromStdString("pty,raw,echo=0,link=" + b_)});
    if (!socat_.waitForStarted(10000)) return;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && socat_.state() == QProcess::Running) {
        if (std::filesystem::exists(a_) && std::filesystem::exists(b_)) {
            ready_ = true;
            return;
        }
        QThread::msleep(10);  // polling for the links socat makes, not a test of timing
    }
}

PtyPair::~PtyPair() {
    if (socat_.state() != QProcess::NotRunning) {
        socat_.terminate();
        if (!socat_.waitForFinished(5000)) {
            socat_.kill();
            socat_.waitForFinished(5000);
        }
    }
}

}  // namespace zub6::e2e
