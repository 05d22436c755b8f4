// The operator's side of the key generations and the record export: panel in, identity/ does the work,
// boxes and message boxes out.
#include "ui/KeyActions.h"

#include "core/ComponentNames.h"
#include "core/ReadFailure.h"
#include "identity/PublicKeyExport.h"
#include "store/CurrentIdentityFile.h"

namespace zub6 {
namespace {

// The boxes of one key pair.
struct KeyBoxes {
    const char* generationTime;
    const char* privateScalar;
    const char* publicKey;
    // Also the source of the text that OnSavePublicKeyClicked exports.
    const char* record;
};

// Manufacturer gets the HSM_ECDSA boxes; any other key value gets the HSM_ECDH boxes.
KeyBoxes BoxesOf(IdentityKey key) {
    if (key == IdentityKey::Manufacturer)
        return {component::HSM_ECDSA_INI_GNT, component::HSM_ECDSA_d, component::HSM_ECDSA_Q,
                component::HSM_ECDSA_PUBKEY};
    return {component::HSM_ECDH_INI_GNT, component::HSM_ECDH_d, component::HSM_ECDH_Q, component::HSM_ECDH_PUBKEY};
}

// A value the generation did not produce leaves the box's earlier text in place.
void ShowIfMade(Panel& panel, const char* box, const std::optional<std::string>& value) {
    if (value) panel.SetText(box, *value);
}

}  // namespace

GenerationResult OnGenerateKeyPairClicked(ModuleContext& ctx, IdentityKey key) {
    GenerationInput input;
    input.key = key;
    input.identityFile = CurrentIdentityFile(ctx);
    input.deterministic = ctx.panel.options.deterministic;
    input.now = ctx.clock.Now();
    // This box is read for either key, so a module-key generation signs with whatever the
    // manufacturer box shows at the moment of the click.
    input.manufacturerScalar = ctx.panel.Text(component::HSM_ECDSA_d);
    Generation made;
    // Only ReadFailure is caught here; any other exception from the generation passes to the
    // caller.
    try {
        made = GenerateKeyPair(input);
    } catch (const ReadFailure& failure) {
        // The identity file could not be read: nothing was made or stored, and nothing shown changes.
        ctx.dialogs.ShowMessage(NotReadMessage(failure));
        return GenerationResult::NotStored;
    }
    // Returns before any box is set, so a failed store leaves the panel as it was.
    if (made.result == GenerationResult::NotStored) {
        ctx.dialogs.ShowMessage(NotStoredMessage(made.stored));
        return made.result;
    }
    // KeyError and SignatureError still fill in the values that were made, and only then show
    // their message box.
    const KeyBoxes boxes = BoxesOf(key);
    ShowIfMade(ctx.panel, boxes.generationTime, made.values.generationTime);
    ShowIfMade(ctx.panel, boxes.privateScalar, made.values.privateScalar);
    ShowIfMade(ctx.panel, boxes.publicKey, made.values.publicKey);
    ShowIfMade(ctx.panel, boxes.record, made.values.recordText);
    if (made.result == GenerationResult::KeyError) ctx.dialogs.ShowMessage(kKeyGenerationError);
    if (made.result == GenerationResult::SignatureError) ctx.dialogs.ShowMessage(kSignatureError);
    return made.result;
}

std::string_view ExportDialogTitle(IdentityKey key) {
    return key == IdentityKey::Manufacturer ? "Save HSM ECDSA Public key" : "Save HSM ECDH Public key";
}

ExportResult OnSavePublicKeyClicked(ModuleContext& ctx, IdentityKey key) {
    // The record is read before the dialog opens, so the text exported is the text in the box at
    // the click.
    const std::string recordText = ctx.panel.Text(BoxesOf(key).record);
    const auto fileName = ctx.dialogs.AskSaveFileName(ExportDialogTitle(key));
    // A cancelled dialog writes nothing and shows no message.
    if (!fileName) return ExportResult::Cancelled;
    if (auto written = ExportPublicKey(CurrentIdentityFile(ctx), key, recordText, *fileName); !written) {
        // If the failed file is the one the operator chose, the message names it; otherwise the
        // identity-file write failed, and NotStoredMessage describes it.
        ctx.dialogs.ShowMessage(written.File() == *fileName ? "Cannot create file " + *fileName
                                                            : NotStoredMessage(written));
        return ExportResult::WriteFailed;
    }
    return ExportResult::Written;
}

}  // namespace zub6
