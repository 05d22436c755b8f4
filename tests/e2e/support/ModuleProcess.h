// The real zub6 executable run as a child process in a directory of its own, for end-to-end tests and
// benchmarks: started with flags, watched through its standard output, stopped with SIGTERM. Its output
// goes to files, so a module that prints a lot never waits for a reader.
#pragma once

#include <QProcess>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/TestModule.h"

namespace zub6::e2e {

// Path of the zub6 executable this build made.
std::string ModuleExecutable();

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
std::uint16_t FreeTcpPort();

// How the process is started beyond its arguments.
struct Launch {
    // Runs in the child just before zub6 starts (after its output went to the files): limits, other
    // standard output. Only async-signal-safe calls.
    std::function<void()> inChild;
    // Wait for the "Link:" line; off when standard output goes elsewhere.
    bool waitForLink = true;
};

class ModuleProcess {
public:
    // Starts zub6 --headless in directory with the arguments and waits (bounded) until it reports its link.
    ModuleProcess(const std::string& directory, const std::vector<std::string>& args, const Launch& launch = {});
    ~ModuleProcess();
    ModuleProcess(const ModuleProcess&) = delete;
    ModuleProcess& operator=(const ModuleProcess&) = delete;

    // True once the module printed its "Link:" line.
    bool Ready() const { return ready_; }
    // Waits until standard output holds text (bounded); false on time-out or exit.
    bool WaitForOutput(const std::string& text, int timeoutMs = 10000);
    std::string Output();  // standard output so far
    std::string Errors();  // standard error so far
    // SIGTERM, then waits for the exit; the exit code, or -1 when it did not end normally in time.
    int Stop();
    // Waits for the process to end on its own; the exit code, or -1.
    int WaitForExit(int timeoutMs = 10000);
    // SIGKILL, at once and wherever the module is, then waits for it to be gone.
    void Kill();
    // The process id while it runs (0 otherwise), to look at the process from outside.
    qint64 Pid() const { return process_.processId(); }

private:
    bool Running();

    test::TempDir logs_;
    QProcess process_;
    bool ready_ = false;
};

}  // namespace zub6::e2e
