// The window's contents: the header above the pages and the four pages, each control named after its
// component. Building only; the binding to the operator state and the reactions are wired elsewhere.
#pragma once

class QWidget;

namespace zub6::window {

QWidget* BuildHeader();     // identity labels, banner, testing-only notice
QWidget* BuildHomePage();   // HomeTab: notes, notice, conditions check box
QWidget* BuildZubPage();    // ZUBTab: key view, KEK slot, link controls, options, command and reply panes
QWidget* BuildKeysPage();   // KeysTab: identity boxes and buttons, key-load options, sanitise
QWidget* BuildDebugPage();  // DebugTab: log view, key-load response and stored-key panes

// Column widths in pixels of the two grids.
inline constexpr int kKeyGridWidths[] = {56, 272, 64, 32, 56, 38, 45, 41, 41, 112, 109};
inline constexpr int kLogGridWidths[] = {53, 105, 147, 204};

}  // namespace zub6::window
