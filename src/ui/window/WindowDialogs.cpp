#include "ui/window/WindowDialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <cstdlib>
#include <iostream>

#include "core/ComponentNames.h"
#include "ui/HeadlessFront.h"
#include "ui/window/Controls.h"

namespace zub6::window {

void WindowDialogs::ShowMessage(std::string_view text) {
    std::cerr << PrintableLine(text) << std::endl;  // also in the module's log, as without a window
    auto* box = new QMessageBox(QMessageBox::NoIcon, parent_ ? parent_->windowTitle() : QString("ZUB"), ToQ(text),
                                QMessageBox::Ok, parent_);
    box->setObjectName(component::MessageBox);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

std::optional<std::string> WindowDialogs::AskSaveFileName(std::string_view suggestedName) {
    QFileDialog dialog(parent_, ToQ(suggestedName), ToQ(directory_), "Text files *.txt (*.txt *.TXT)");
    dialog.setObjectName(component::SaveDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix("txt");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QFile::encodeName(dialog.selectedFiles().first()).toStdString();
}

void WindowDialogs::Terminate(int exitCode) {
    // The operator reads why the module stops before it does; on a platform without a screen nobody
    // could close the box, and the text is on standard error already.
    const QString platform = QGuiApplication::platformName();
    if (platform != "offscreen" && platform != "minimal") {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->exec();
        }
    }
    std::cout.flush();
    std::exit(exitCode);
}

}  // namespace zub6::window
