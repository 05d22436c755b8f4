// What the logic asks of whoever faces the operator: message boxes, the save dialog, ending the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zub6 {

class OperatorDialogs {
public:
    virtual ~OperatorDialogs() = default;
    // A message box with one text and an OK button.
    virtual void ShowMessage(std::string_view text) = 0;
    // A save-file dialog; empty when the operator cancels.
    virtual std::optional<std::string> AskSaveFileName(std::string_view suggestedName) = 0;
    // Ends the process with the exit code (does not return in the real fronts).
    virtual void Terminate(int exitCode) = 0;
};

}  // namespace zub6
