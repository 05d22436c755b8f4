/*
 * Blocks in a nested event loop until a one-shot timer quits it; waits of zero or less return at
 * once.
 */
#include "link/qt/QtEventPump.h"

#include <QEventLoop>
#include <QTimer>

namespace zub6 {

void QtEventPump::Wait(int milliseconds) {
    if (milliseconds <= 0) return;
    QEventLoop loop;
    QTimer echoTimer;  // EchoTimer: one period, then off
    echoTimer.setSingleShot(true);
    QObject::connect(&echoTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    echoTimer.start(milliseconds);
    loop.exec();
}

}  // namespace zub6
