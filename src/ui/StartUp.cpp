#include "ui/StartUp.h"

#include <array>
#include <filesystem>
#include <optional>

#include "core/ComponentNames.h"
#include "core/Numbers.h"
#include "core/ReadFailure.h"
#include "core/SettingWrite.h"
#include "store/CurrentIdentityFile.h"
#include "store/EventLog.h"
#include "store/FactoryDefaults.h"
#include "store/IniFile.h"
#include "store/Registers.h"

namespace zub6 {
namespace {

void SetTitle(ModuleContext& ctx) {
    ctx.panel.SetText(
        component::Title,
        std::string(kWindowTitle) + (ctx.panel.options.deterministic ? " (Deterministic Mode)" : " (Ephemeral Mode)"));
}

void ActivatePage(ModuleContext& ctx, const char* page) {
    ctx.panel.activePage = page;
    ctx.panel.Changed(component::Page);
}

struct IdentityBox {
    const char* box;
    const char* section;
    const char* key;
};
constexpr IdentityBox kIdentityBoxes[] = {
    {component::HSM_ECDH_INI_HWID, "HSM_ECDH", "HSM_ECDH_HWID"},
    {component::HSM_ECDH_INI_FWID, "HSM_ECDH", "HSM_ECDH_FWID"},
    {component::HSM_ECDH_INI_MID, "HSM_ECDH", "HSM_ECDH_MID"},
    {component::HSM_ECDH_INI_GNT, "HSM_ECDH", "HSM_ECDH_GNT"},
    {component::HSM_ECDH_INI_PUBKEY_EXPIRY, "HSM_ECDH", "HSM_ECDH_PUBKEY_EXPIRY"},
    {component::HSM_ECDH_NONCE, "HSM_ECDH", "HSM_ECDH_NONCE"},
    {component::HSM_ECDH_INI_RECTYPE, "HSM_ECDH", "HSM_ECDH_RECTYPE"},
    {component::HSM_ECDSA_INI_Manufacturer, "HSM_ECDSA", "HSM_ECDSA_MANUFACTURER"},
    {component::HSM_ECDSA_d, "HSM_ECDSA", "HSM_ECDSA_d"},
    {component::HSM_ECDSA_INI_GNT, "HSM_ECDSA", "HSM_ECDSA_GNT"},
    {component::HSM_ECDSA_INI_KEY_EXPIRY, "HSM_ECDSA", "HSM_ECDSA_PUBKEY_EXPIRY"},
    {component::HSM_ECDSA_NONCE, "HSM_ECDSA", "HSM_ECDSA_NONCE"},
    {component::HSM_ECDSA_INI_RECTYPE, "HSM_ECDSA", "HSM_ECDSA_RECTYPE"},
    {component::HSM_ECDSA_PUBKEY, "HSM_ECDSA", "HSM_ECDSA_PUBKEY_MAN"},
    {component::HSM_ECDH_PUBKEY, "HSM_ECDH", "HSM_ECDH_PUBKEY_SM"},
    {component::HSM_ECDH_Q, "HSM_ECDH", "HSM_ECDH_Q"},
    {component::HSM_ECDH_d, "HSM_ECDH", "HSM_ECDH_d"},
    {component::HSM_ECDSA_Q, "HSM_ECDSA", "HSM_ECDSA_Q"},
};
using IdentityValues = std::array<std::string, std::size(kIdentityBoxes)>;

// Every box's value from the identity file, read in one go (ReadFailure before any box changes).
IdentityValues ReadIdentityValues(const std::string& file) {
    const IniSnapshot stored(file);
    IdentityValues values;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = stored.Read(kIdentityBoxes[i].section, kIdentityBoxes[i].key);
    return values;
}

void ShowIdentityValues(ModuleContext& ctx, const IdentityValues& values) {
    Panel& panel = ctx.panel;
    for (std::size_t i = 0; i < values.size(); ++i) panel.SetText(kIdentityBoxes[i].box, values[i]);
    panel.SetText(component::MIDLabel, "SMID = " + panel.Text(component::HSM_ECDH_INI_MID));
    panel.SetText(component::FWIDLabel, "FWID = " + panel.Text(component::HSM_ECDH_INI_FWID));
    panel.SetText(component::HWIDLabel, "HWID = " + panel.Text(component::HSM_ECDH_INI_HWID));
    panel.SetText(component::MANLabel, "MAN = " + panel.Text(component::HSM_ECDSA_INI_Manufacturer));
}

// The speed-limit option, KEK slot labels, key and log views and RTC window as the files say.
void ShowStoredViews(ModuleContext& ctx) {
    Panel& panel = ctx.panel;
    const IniSnapshot config(ctx.paths.config);
    panel.options.enforceSpeedLimit = config.Read("SPEEDLIMIT", "ENFORCESPEEDLIMIT") == "ON";
    panel.Changed(component::Options);

    panel.SetText(component::KEKSlotStatus, config.Read("KEKSLOT", "KEKSLOTSTATE"));
    panel.SetText(component::KEKSlotIDLabel, config.Read("KEKSLOT", "KEKSLOTID"));

    FillKeyView(ctx);
    LoadLog(ctx);

    // A window that does not read as a number keeps the previous value (7 at first).
    if (const auto window = ParseInt(config.Read("RTCWINDOW", "RTC_WINDOW"))) panel.rtcWindow = *window;
}

// The mode box follows the file (its reaction stores what the file already says), the title shows the
// mode, and the identity boxes the mode's identity file. The result is the mode's rewrite.
WriteResult ShowStoredMode(ModuleContext& ctx) {
    WriteResult mode = WriteResult::Done();
    if (ReadIniValue(ctx.paths.config, "KAS", "MODE") == "Deterministic") {
        SetTitle(ctx);
        mode = SetDeterministic(ctx, true);
    } else {
        mode = SetDeterministic(ctx, false);
        SetTitle(ctx);
    }
    ShowIdentity(ctx);
    return mode;
}

}  // namespace

SettingsPaths PathsInWorkingDirectory() { return SettingsPaths::InDirectory(std::filesystem::current_path().string()); }

namespace {

bool StartUpSteps(ModuleContext& ctx, LinkController& link) {
    Panel& panel = ctx.panel;
    const std::string& config = ctx.paths.config;
    panel.startingUp = true;
    // These two pages never have a tab.
    panel.hiddenTabs.insert(component::KeysTab);
    panel.hiddenTabs.insert(component::DebugTab);

    if (!EnsureSettingsFiles(ctx)) {
        panel.startingUp = false;
        return false;
    }

    link.StartSelectProtocol();

    // Settings rewritten during start-up hold what the files already say; a rewrite that fails has been
    // reported by its reaction, and start-up goes on with the files' values.
    const std::string accepted = ReadIniValue(config, "CONDITIONS", "ACCEPTED");
    if (accepted == "YES") {
        panel.conditionsAccepted = true;
        ActivatePage(ctx, component::ZUBTab);
        static_cast<void>(SetAcceptConditions(ctx, true));
    } else if (accepted == "NO") {
        panel.conditionsAccepted = false;
        static_cast<void>(SetAcceptConditions(ctx, false));
        ActivatePage(ctx, component::HomeTab);
    }

    ShowStoredViews(ctx);

    link.StartMatchers();

    panel.algorithmCode = "07";

    // A mode that cannot be rewritten has said so; start-up goes on with the file's mode.
    static_cast<void>(ShowStoredMode(ctx));

    link.StartPorts();

    if (ReadIniValue(config, "SETUP", "DEBUG") == "0") {
        for (const char* page : {component::DebugTab, component::KeysTab, component::ZUBTab, component::HomeTab})
            panel.hiddenTabs.insert(page);
        panel.Changed(component::Page);
    }

    panel.startingUp = false;
    return true;
}

}  // namespace

bool RunStartUp(ModuleContext& ctx, LinkController& link) {
    try {
        return StartUpSteps(ctx, link);
    } catch (const ReadFailure& failure) {
        // Settings that cannot be read are no state to serve from: stop before serving, as for a file that
        // cannot be created.
        link.CloseLink();
        ctx.panel.startingUp = false;
        ctx.dialogs.ShowMessage(NotReadMessage(failure));
        ctx.dialogs.Terminate(1);
        return false;
    }
}

WriteResult RefreshFromSettings(ModuleContext& ctx) {
    ShowStoredViews(ctx);
    return ShowStoredMode(ctx);
}

WriteResult OnAcceptConditionsTicked(ModuleContext& ctx, bool ticked) {
    auto stored = WriteIniValue(ctx.paths.config, "CONDITIONS", "ACCEPTED", ticked ? "YES" : "NO");
    if (SettingMayApply(ctx, stored)) {
        ctx.panel.conditionsAccepted = ticked;
        if (ticked) ActivatePage(ctx, component::ZUBTab);
    }
    ctx.panel.Changed(component::AcceptConditions);  // a box the operator ticked in vain is drawn as it stays
    return stored;
}

WriteResult SetAcceptConditions(ModuleContext& ctx, bool ticked) {
    // The flag and the box go together: the flag is what the box shows.
    if (ctx.panel.conditionsAccepted != ticked) return OnAcceptConditionsTicked(ctx, ticked);
    return WriteResult::Done();
}

WriteResult OnDeterministicTicked(ModuleContext& ctx, bool ticked) {
    // Once started, the new mode's identity is read before the mode is stored: an identity file that
    // cannot be read (ReadFailure) changes nothing.
    std::optional<IdentityValues> identity;
    if (!ctx.panel.startingUp) {
        try {
            identity = ReadIdentityValues(ticked ? ctx.paths.deterministic : ctx.paths.ephemeral);
        } catch (const ReadFailure&) {
            ctx.panel.Changed(component::Options);  // a box the operator ticked in vain is drawn as it stays
            throw;
        }
    }
    auto stored = WriteIniValue(ctx.paths.config, "KAS", "MODE", ticked ? "Deterministic" : "Ephemeral");
    if (!SettingMayApply(ctx, stored)) {
        ctx.panel.Changed(component::Options);
        return stored;
    }
    ctx.panel.options.deterministic = ticked;
    ctx.panel.Changed(component::Options);
    SetTitle(ctx);
    if (identity) ShowIdentityValues(ctx, *identity);
    return stored;
}

WriteResult SetDeterministic(ModuleContext& ctx, bool ticked) {
    if (ctx.panel.options.deterministic != ticked) return OnDeterministicTicked(ctx, ticked);
    return WriteResult::Done();
}

void ShowIdentity(ModuleContext& ctx) { ShowIdentityValues(ctx, ReadIdentityValues(CurrentIdentityFile(ctx))); }

void ClearPanes(ModuleContext& ctx) {
    ctx.panel.ClearPane(component::Command);
    ctx.panel.ClearPane(component::Response);
}

}  // namespace zub6
