// Message boxes and the save dialog of the window.
// Message boxes do not block: the module goes on serving the POS while one is open, and the operator
// closes it when convenient. Each text also goes to standard error. Ending the process first shows every
// open box modally.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "core/OperatorDialogs.h"

namespace zub6::window {

class WindowDialogs final : public OperatorDialogs {
public:
    explicit WindowDialogs(std::string workingDirectory) : directory_(std::move(workingDirectory)) {}

    // The window the boxes belong to (boxes before it exists are top-level).
    void SetParent(QWidget* parent) { parent_ = parent; }

    void ShowMessage(std::string_view text) override;
    // The text asked with is the dialog's title ("Save HSM ECDSA Public key").
    std::optional<std::string> AskSaveFileName(std::string_view suggestedName) override;
    void Terminate(int exitCode) override;

private:
    std::string directory_;
    QPointer<QWidget> parent_;
};

}  // namespace zub6::window
