// The front with the operator window: the module drawn in the window, started when the window is first
// shown, the operator's flags applied right after start-up as in the headless front. Standard output
// shows the same pane and log lines as the headless front.
#pragma once

#include <string>
#include <vector>

#include "ui/HeadlessOptions.h"

class QApplication;

namespace zub6 {

// A display to open the window on: a platform chosen for Qt (QT_QPA_PLATFORM, e.g. offscreen), or an
// X11 or Wayland display. Empty when there is one; otherwise why not, for the operator.
std::string NoDisplayReason();

// "--screenshot DIR", taken out of the arguments: when the module stops, the window saves a picture of
// each page as DIR/<page>.png (for the documentation). Empty when not given.
std::string TakeScreenshotDirectory(std::vector<std::string>& args);
std::string WindowUsage();

int RunWindow(QApplication& app, const HeadlessOptions& options, const std::string& screenshotDirectory = {});

}  // namespace zub6
