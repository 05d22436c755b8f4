// The check boxes and radio groups of the window and the operator state each one shows.
#pragma once

#include <array>

#include "core/ComponentNames.h"
#include "core/Panel.h"
#include "core/Transport.h"

namespace zub6::window {

struct CheckChoice {
    const char* name;
    bool& (*value)(Panel&);
    // Stored in the settings: a click runs the module's own reaction. Otherwise the click only sets the
    // option, which each start begins again with its design value.
    bool persisted;
};

inline const std::array<CheckChoice, 8> kCheckChoices{{
    {component::AcceptConditions, [](Panel& p) -> bool& { return p.conditionsAccepted; }, true},
    {component::DeterministicCheckBox, [](Panel& p) -> bool& { return p.options.deterministic; }, true},
    {component::EnforceSpeedLimit, [](Panel& p) -> bool& { return p.options.enforceSpeedLimit; }, true},
    {component::FixRND, [](Panel& p) -> bool& { return p.options.fixRnd; }, false},
    {component::KENCheckBox, [](Panel& p) -> bool& { return p.options.kenCheck; }, false},
    {component::UseRTCWindow, [](Panel& p) -> bool& { return p.options.useRtcWindow; }, false},
    {component::AllowInvalidTimeStamp, [](Panel& p) -> bool& { return p.options.allowInvalidTimeStamp; }, false},
    {component::AllowOutOfSequence, [](Panel& p) -> bool& { return p.options.allowOutOfSequence; }, false},
}};

// The CommsProtocol items, in the order the group shows them ("TSM2xx", "TSM500"), and the transport each
// stands for.
inline constexpr int kSerialItem = 0;
inline constexpr int kTcpItem = 1;
inline int ProtocolItem(Transport transport) { return transport == Transport::Serial ? kSerialItem : kTcpItem; }
inline Transport TransportOfItem(int item) { return item == kSerialItem ? Transport::Serial : Transport::Tcp; }

// Pages that never have a tab; the View menu reaches them.
inline constexpr const char* kPagesWithoutTab[] = {component::KeysTab, component::DebugTab};

// Panes: multi-line read-only texts kept as lines.
inline constexpr const char* kPaneNames[] = {component::Command, component::Response, component::VKLoadRESPLoad,
                                             component::RichEdit1};

}  // namespace zub6::window
