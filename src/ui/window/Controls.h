// Small factories for the window's controls: each control carries its component name as objectName,
// its caption and its hint, so the pages read as a list of what the operator sees.
#pragma once

#include <QStringList>
#include <string>
#include <string_view>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace zub6::window {

// The module's texts are 8-bit; Latin-1 maps each byte to one character and back unchanged.
inline QString ToQ(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string FromQ(const QString& text) { return text.toLatin1().toStdString(); }

// Widgets whose text mirrors a Panel text carry this property; the binding finds them by it.
inline constexpr const char* kPanelTextProperty = "zub6PanelText";

QLabel* MakeCaption(const QString& text, QWidget* parent = nullptr);  // fixed text, no binding
QLabel* MakeNamedCaption(const QString& name, const QString& text);   // fixed text with a name
QLabel* MakeBoundLabel(const QString& name);                          // shows the Panel text
QLineEdit* MakeBox(const QString& name, const QString& hint = {}, bool readOnly = false);
QPlainTextEdit* MakeMultiLineBox(const QString& name, const QString& hint = {});  // a Panel text with lines
QPlainTextEdit* MakePane(const QString& name, const QString& hint = {});          // a read-only Panel pane
QCheckBox* MakeCheck(const QString& name, const QString& caption, const QString& hint = {});
QPushButton* MakeButton(const QString& name, const QString& caption, const QString& hint = {});
// A titled group of exclusive radio buttons, item i named name + "Item" + i.
QGroupBox* MakeRadioGroup(const QString& name, const QString& caption, const QStringList& items,
                          const QString& hint = {});
// A grid of text cells with fixed column widths and row height, headers hidden (row 0 holds the titles).
// The grids' column header: thin, for widening columns.
inline constexpr int kGridHeaderHeight = 8;
QTableWidget* MakeGrid(const QString& name, int rows, const QList<int>& columnWidths, const QString& hint = {});

}  // namespace zub6::window
