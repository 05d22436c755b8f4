// The Keys page's generation and save buttons, as the operator meets them: the mode, the time and the
// manufacturer key shown are read from the panel, the generation or export is done by identity/, and
// what came of it is shown in the boxes or said in a message box. The window and the one-shot
// subcommands run these, so both store and show the same.
#pragma once

#include <string_view>

#include "core/ModuleContext.h"
#include "identity/IdentityKey.h"
#include "identity/KeyGeneration.h"

namespace zub6 {

inline constexpr std::string_view kKeyGenerationError = "Error in key generation";
inline constexpr std::string_view kSignatureError = "Signature Error!";

// "Generate": the key pair in the current mode, in the current identity file. Once stored, the values
// made are shown in the key's boxes (generation time, d, Q, record). KeyError and SignatureError show
// their message box; NotStored shows one naming the file and changes nothing shown, whether the identity
// file could not be written or could not be read ("Could not read FILE (why)."). A module record is
// signed with the manufacturer key shown in the HSM_ECDSA_d box.
[[nodiscard]] GenerationResult OnGenerateKeyPairClicked(ModuleContext& ctx, IdentityKey key);

enum class ExportResult {
    Written,
    Cancelled,    // the operator gave no file name: nothing written
    WriteFailed,  // the file or the identity file could not be written: message naming it, neither changed
};

// Title of the save dialog: "Save HSM ECDSA Public key" or "Save HSM ECDH Public key".
[[nodiscard]] std::string_view ExportDialogTitle(IdentityKey key);

// "Save": the key's record box to the file the operator picks in the save dialog, and its one-line text
// to the current identity file.
[[nodiscard]] ExportResult OnSavePublicKeyClicked(ModuleContext& ctx, IdentityKey key);

}  // namespace zub6
