// Event log over the log view and the log file.
#include "store/EventLog.h"

#include <array>
#include <string>
#include <vector>

#include "core/ComponentNames.h"
#include "core/DateTime.h"
#include "store/DurableFile.h"
#include "store/FactoryDefaults.h"
#include "store/IniFile.h"

namespace zub6 {
namespace {

constexpr std::size_t kMaxEntries = 20;
constexpr std::size_t kMaxLoaded = 100;
constexpr std::array<std::string_view, 4> kTitles = {"Entry", "TimeStamp", "EventType", "Message"};

}  // namespace

void LoadLog(ModuleContext& ctx) {
    const IniSnapshot log(ctx.paths.log);  // first: a log that cannot be read leaves the view as it was
    GridTable& view = ctx.panel.logView;
    for (std::size_t column = 0; column < kTitles.size(); ++column)
        view.SetCell(0, column, std::string(kTitles[column]));
    view.SetRowCount(1);
    for (std::size_t k = 0; k < kMaxLoaded; ++k) {
        const std::string section = "LOG" + std::to_string(k);
        const std::string timestamp = log.Read(section, "TIMESTAMP");
        if (timestamp == kIniAbsent) break;
        const std::size_t row = view.RowCount();
        view.SetRowCount(row + 1);
        view.SetCell(row, 0, section.substr(3, 2));
        view.SetCell(row, 1, timestamp);
        view.SetCell(row, 2, log.Read(section, "EVENTTYPE"));
        view.SetCell(row, 3, log.Read(section, "MESSAGE"));
    }
    ctx.panel.Changed(component::LogGrid);
}

void AppendEvent(ModuleContext& ctx, EventType type, std::string_view message) {
    GridTable& view = ctx.panel.logView;
    // A full view keeps 21 rows. A hand-edited file may have loaded more: those are cut back to 20 as
    // well, so the log can never grow past its 20 entries.
    const std::size_t rows = std::min(view.RowCount(), kMaxEntries);
    view.SetRowCount(rows + 1);

    // Why the file is not written this time (empty: it is).
    std::string notWritten;
    if (FileMissing(ctx.paths.log)) {
        if (auto created = WriteFactoryDefaults(ctx.paths, ctx.paths.log); !created) {
            // A log that cannot be created in its folder (full, read-only, not ours) ends the module. A
            // system short of descriptors or memory is no such case: the event is shown and not written,
            // like a failed rewrite, and the next event creates the file.
            if (!created.Transient()) {
                ctx.dialogs.ShowMessage("Could Not Create LOG INI File - Call Your Administrator!");
                ctx.dialogs.Terminate(1);
                return;
            }
            notWritten = created.Describe();
        }
    }

    for (std::size_t row = rows; row >= 2; --row) {
        view.CopyRow(row - 1, row);
        view.SetCell(row, 0, std::to_string(row - 1));
    }
    view.SetCell(1, 0, "0");
    view.SetCell(1, 1, IsoTimeText(ctx.clock.Now()));
    view.SetCell(1, 2, Digits(type));
    view.SetCell(1, 3, std::string(message));
    ctx.panel.Changed(component::LogGrid);

    // The file mirrors the view, written in one go.
    std::vector<IniEntry> entries;
    for (std::size_t row = 1; row < view.RowCount(); ++row) {
        const std::string section = "LOG" + view.Cell(row, 0);
        entries.push_back({section, "TIMESTAMP", view.Cell(row, 1)});
        entries.push_back({section, "EVENTTYPE", view.Cell(row, 2)});
        entries.push_back({section, "MESSAGE", view.Cell(row, 3)});
    }
    if (notWritten.empty()) {
        if (auto written = WriteIniValues(ctx.paths.log, entries); !written) notWritten = written.Describe();
    }
    if (!notWritten.empty()) ctx.dialogs.ShowMessage("The event log could not be written: " + notWritten);
}

}  // namespace zub6
