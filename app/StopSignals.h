// Ends the event loop cleanly on SIGINT and SIGTERM (the handler only wakes the loop; the loop quits).
#pragma once

namespace zub6 {

void QuitOnStopSignals();

}  // namespace zub6
