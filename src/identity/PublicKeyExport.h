// Export of a public-key record as a text file (the Keys page's save buttons): the lines of the key's
// record box go to the file the operator picks, and the box text without line breaks to the current
// identity file, both in one change: the file is not exported unless the identity file took the text.
#pragma once

#include <string>
#include <string_view>

#include "core/ModuleContext.h"
#include "identity/IdentityKey.h"

namespace zub6 {

enum class ExportResult {
    Written,
    Cancelled,    // the operator gave no file name: nothing written
    WriteFailed,  // the file or the identity file could not be written: message naming it, neither changed
};

// Title of the save dialog: "Save HSM ECDSA Public key" or "Save HSM ECDH Public key".
[[nodiscard]] std::string_view ExportDialogTitle(IdentityKey key);

// The file contents for a box text: one line per box line, each ended by "\n" (no lines for an empty box).
[[nodiscard]] std::string ExportFileText(std::string_view boxText);

[[nodiscard]] ExportResult ExportPublicKey(ModuleContext& ctx, IdentityKey key);

}  // namespace zub6
