#include "ui/window/Reactions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "core/ComponentNames.h"
#include "core/ReadFailure.h"
#include "kmc/KekSlot.h"
#include "link/LinkController.h"
#include "ui/KeyActions.h"
#include "ui/StartUp.h"
#include "ui/window/Choices.h"
#include "ui/window/Controls.h"

namespace zub6::window {
namespace {

template <typename W>
W& Find(QWidget& window, const char* name) {
    W* widget = window.findChild<W*>(name);
    Q_ASSERT(widget);
    return *widget;
}

void OnClick(QWidget& window, const char* button, std::function<void()> reaction) {
    auto& widget = Find<QPushButton>(window, button);
    QObject::connect(&widget, &QPushButton::clicked, &widget, std::move(reaction));
}

// The item the operator clicked in a radio group; clicking the item already chosen changes nothing.
void OnItemChosen(QWidget& window, const char* group, std::function<void(int)> reaction) {
    auto* buttons = Find<QGroupBox>(window, group).findChild<QButtonGroup*>();
    QObject::connect(buttons, &QButtonGroup::idClicked, buttons, std::move(reaction));
}

// In the window every reaction that cannot do or store what it was asked has said why in a message box
// and changed nothing shown; there is nothing more to do with its result here.
template <typename Result>
void Shown(const Result&) {}

// A reaction run so that a settings file it cannot read is told in a message box (nothing may leave a
// reaction for Qt's event loop); what it read first, it has changed nothing for.
template <typename Reaction>
auto Reporting(ModuleContext& ctx, Reaction reaction) {
    return [&ctx, reaction = std::move(reaction)](auto... args) {
        try {
            reaction(args...);
        } catch (const ReadFailure& failure) {
            ctx.dialogs.ShowMessage(NotReadMessage(failure));
        }
    };
}

void OnStoredCheckTicked(ModuleContext& ctx, std::string_view name, bool ticked) {
    if (name == component::AcceptConditions) Shown(OnAcceptConditionsTicked(ctx, ticked));
    if (name == component::DeterministicCheckBox) Shown(OnDeterministicTicked(ctx, ticked));
    if (name == component::EnforceSpeedLimit) Shown(SetEnforceSpeedLimit(ctx, ticked));
}

}  // namespace

void ConnectReactions(QWidget& window, ModuleContext& ctx, LinkController& link) {
    Panel& panel = ctx.panel;
    for (const CheckChoice& choice : kCheckChoices) {
        auto& box = Find<QCheckBox>(window, choice.name);
        QObject::connect(&box, &QCheckBox::clicked, &box, Reporting(ctx, [&ctx, &panel, choice](bool ticked) {
            if (choice.persisted) {
                OnStoredCheckTicked(ctx, choice.name, ticked);
            } else if (choice.value(panel) != ticked) {
                choice.value(panel) = ticked;
                panel.Changed(component::Options);
            }
        }));
    }
    OnItemChosen(window, component::ModuleType, [&panel](int item) {
        const ModuleType chosen = item == 0 ? ModuleType::Vending : ModuleType::Manufacturing;
        if (panel.options.moduleType == chosen) return;
        panel.options.moduleType = chosen;
        panel.Changed(component::Options);
    });
    OnItemChosen(window, component::CommsProtocol, Reporting(ctx, [&link, &panel](int item) {
                     if (item != panel.protocol) Shown(link.OnProtocolPicked(item));
                 }));

    auto& ports = Find<QComboBox>(window, component::ComboBox1);
    QObject::connect(&ports, &QComboBox::activated, &ports,
                     [&link, &ports](int index) { Shown(link.OnSerialPortPicked(FromQ(ports.itemText(index)))); });
    // The box's text is already in the panel (the view stores every edit); the reaction stores it.
    auto& portNumber = Find<QLineEdit>(window, component::PortNumber);
    QObject::connect(&portNumber, &QLineEdit::textEdited, &portNumber, [&link] { Shown(link.OnPortNumberEdited()); });

    OnClick(window, component::BitBtn1, [&ctx] { ClearPanes(ctx); });
    OnClick(window, component::DeleteVKS, Reporting(ctx, [&ctx] { Shown(Sanitise(ctx)); }));
    // The Keys page's actions report a file they cannot read themselves (ui/KeyActions.h).
    OnClick(window, component::GenerateDetECDSAKeyPair,
            [&ctx] { Shown(OnGenerateKeyPairClicked(ctx, IdentityKey::Manufacturer)); });
    OnClick(window, component::GenerateDetECDHKeyPair,
            [&ctx] { Shown(OnGenerateKeyPairClicked(ctx, IdentityKey::Module)); });
    OnClick(window, component::SaveECDSAKeys,
            [&ctx] { Shown(OnSavePublicKeyClicked(ctx, IdentityKey::Manufacturer)); });
    OnClick(window, component::SaveECDHKeys, [&ctx] { Shown(OnSavePublicKeyClicked(ctx, IdentityKey::Module)); });
}

}  // namespace zub6::window
