// The operator state: everything the window shows and the logic reads or writes, without the window.
// The Qt window and the headless front draw it and subscribe to its change notifications.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ComponentNames.h"
#include "core/GridTable.h"
#include "core/Transport.h"

namespace zub6 {

// Lines a multi-line pane keeps: appending more drops the oldest.
inline constexpr std::size_t kMaxPaneLines = 1000;

enum class ModuleType { Vending, Manufacturing };

// Check boxes and radio groups that the logic reads at the moment an operation runs.
struct Options {
    bool fixRnd = true;                           // FixRND
    bool kenCheck = true;                         // KENCheckBox
    bool useRtcWindow = false;                    // UseRTCWindow
    ModuleType moduleType = ModuleType::Vending;  // ModuleType
    bool deterministic = true;                    // DeterministicCheckBox
    bool enforceSpeedLimit = false;               // EnforceSpeedLimit
    bool allowInvalidTimeStamp = false;           // AllowInvalidTimeStamp
    bool allowOutOfSequence = false;              // AllowOutOfSequence
};

class Panel {
public:
    Panel();

    bool conditionsAccepted = false;   // AcceptConditions, read by the dispatcher before every command
    bool startingUp = false;           // set while the start-up sequence runs
    int rtcWindow = 7;                 // working RTC window of the token commands
    std::string algorithmCode = "07";  // working algorithm code
    Options options;
    Transport transport = Transport::Tcp;  // CommsProtocol: TSM2xx on the serial line or TSM500 over TCP
    std::string activePage = component::ZUBTab;
    std::set<std::string> hiddenTabs;         // pages whose tab is hidden
    std::vector<std::string> serialPortList;  // entries of ComboBox1

    // Edit boxes, labels and the window title ("Title"), by component name; "" when never set.
    const std::string& Text(std::string_view name) const;
    void SetText(std::string_view name, std::string value);

    // Multi-line panes (Command, Response, VKLoadRESPLoad, RichEdit1), by component name.
    const std::vector<std::string>& PaneLines(std::string_view name) const;
    std::string PaneText(std::string_view name) const;  // lines joined with "\n"
    // Appends a line; a pane holding kMaxPaneLines lines drops its oldest.
    void AppendLine(std::string_view name, std::string line);
    // How far a pane has come: how often it was cleared or set, and the lines appended since (the dropped
    // ones included). A reader that remembers it knows which of the newest lines it has not seen.
    struct PaneProgress {
        std::uint64_t resets = 0;
        std::uint64_t appended = 0;
    };
    PaneProgress Progress(std::string_view name) const;
    void ClearPane(std::string_view name);
    void SetPaneText(std::string_view name, std::string_view text);  // split at "\n"

    GridTable keyView{15, 11};  // KeyGrid
    GridTable logView{1, 4};    // LogGrid

    // Change notifications: the component name that changed ("KeyGrid", "LogGrid", "Options", a box, a
    // pane, "Title", "Page", "Protocol"). Whoever changes a plain field calls Changed() itself.
    using Listener = std::function<void(std::string_view component)>;
    void Subscribe(Listener listener) { listeners_.push_back(std::move(listener)); }
    void Changed(std::string_view component) const;

private:
    std::map<std::string, std::string, std::less<>> texts_;
    struct Pane {
        std::vector<std::string> lines;
        PaneProgress progress;
    };
    Pane& PaneNamed(std::string_view name);

    std::map<std::string, Pane, std::less<>> panes_;
    std::vector<Listener> listeners_;
};

}  // namespace zub6
