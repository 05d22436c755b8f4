// The front without a window: message boxes go to standard error, the Command and Response panes and
// the log events to standard output, one line each as they appear.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "core/OperatorDialogs.h"
#include "core/Panel.h"

namespace zub6 {

class HeadlessDialogs final : public OperatorDialogs {
public:
    // terminate ends the process; the default flushes both streams and exits with the code.
    explicit HeadlessDialogs(std::ostream& err, std::function<void(int)> terminate = {});
    void ShowMessage(std::string_view text) override;
    // There is no one to ask: the save dialog counts as cancelled.
    std::optional<std::string> AskSaveFileName(std::string_view suggestedName) override;
    void Terminate(int exitCode) override;

private:
    std::ostream& err_;
    std::function<void(int)> terminate_;
};

// Bytes outside printable ASCII written as [XX], so that a POS cannot send control sequences to the
// operator's terminal.
std::string PrintableLine(std::string_view line);

// Prints what appears in the panes and the log view of a panel.
class PanelPrinter {
public:
    // printPanes false (--quiet): only the log events.
    PanelPrinter(Panel& panel, std::ostream& out, bool printPanes = true);
    // Log events are printed from here on; entries loaded at start-up are not events.
    void StartLogging();

private:
    void OnChange(std::string_view component);

    Panel& panel_;
    std::ostream& out_;
    std::map<std::string, Panel::PaneProgress, std::less<>> printed_;  // how far each pane has been printed
    bool printPanes_;
    bool logging_ = false;
};

}  // namespace zub6
