/*
 * Provides the headless front. HeadlessDialogs writes operator messages to an error stream and
 * never yields a file name. PanelPrinter subscribes to the panel when constructed and prints new
 * Command and Response lines and new log entries as the panel reports each change. Every printed
 * text passes through PrintableLine. Per pane, the printer remembers the reset count and append
 * count it has printed up to, so each change prints only lines added since.
 */
#include "ui/HeadlessFront.h"
#include "core/ComponentNames.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace zub6 {

HeadlessDialogs::HeadlessDialogs(std::ostream& err, std::function<void(int)> terminate)
    : err_(err), terminate_(std::move(terminate)) {}

void HeadlessDialogs::ShowMessage(std::string_view text) { err_ << PrintableLine(text) << std::endl; }

std::optional<std::string> HeadlessDialogs::AskSaveFileName(std::string_view) { return std::nullopt; }

// An injected terminate replaces the flush-and-exit path entirely.
void HeadlessDialogs::Terminate(int exitCode) {
    if (terminate_) {
        terminate_(exitCode);
        return;
    }
    std::cout.flush();
    err_.flush();
    std::exit(exitCode);
}

std::string PrintableLine(std::string_view line) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(line.size());
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(c);
        } else {
            // Each byte outside 0x20 to 0x7E becomes two uppercase hex digits in brackets. For
            // example, a tab becomes "[09]".
            out += {'[', kDigits[byte >> 4], kDigits[byte & 0x0F], ']'};
        }
    }
    return out;
}

PanelPrinter::PanelPrinter(Panel& panel, std::ostream& out, bool printPanes)
    : panel_(panel), out_(out), printPanes_(printPanes) {
    panel_.Subscribe([this](std::string_view component) { OnChange(component); });
}

void PanelPrinter::StartLogging() { logging_ = true; }

void PanelPrinter::OnChange(std::string_view component) {
    if (component == component::Command || component == component::Response) {
        if (!printPanes_) return;
        Panel::PaneProgress& printed = printed_[std::string(component)];
        const Panel::PaneProgress now = panel_.Progress(component);
        if (now.resets != printed.resets) printed = {now.resets, 0};  // cleared: its lines are all new
        // The pane keeps its newest lines only: what it no longer holds cannot be printed.
        const auto& lines = panel_.PaneLines(component);
        // The pane may hold fewer lines than were appended. For example, if 7 lines were appended
        // since the last print but the pane holds 5, those 5 are printed.
        const auto unprinted =
            static_cast<std::size_t>(std::min<std::uint64_t>(now.appended - printed.appended, lines.size()));
        for (std::size_t i = lines.size() - unprinted; i < lines.size(); ++i) {
            out_ << component << ": " << PrintableLine(lines[i]) << std::endl;
        }
        printed = now;
        return;
    }
    // Nothing is printed before StartLogging, or while the grid has no more than one row. Only
    // columns 1 to 3 of the newest row are written.
    if (component == component::LogGrid && logging_ && panel_.logView.RowCount() > 1) {
        // The newest entry is in row 1.
        const auto& log = panel_.logView;
        out_ << "Log: " << PrintableLine(log.Cell(1, 1)) << ' ' << PrintableLine(log.Cell(1, 2)) << ' '
             << PrintableLine(log.Cell(1, 3)) << std::endl;
    }
}

}  // namespace zub6
