// Ends the event loop cleanly on SIGINT, SIGTERM and SIGHUP (the handler only wakes the loop; the loop
// quits), and ignores SIGPIPE: a closed output pipe is reported by the write instead of ending the process.
#pragma once

namespace zub6 {

void QuitOnStopSignals();

}  // namespace zub6
