// Export of a public-key record as a text file: the lines of the record text go to the file, and the
// text without line breaks to the identity file, both in one change: the file is not exported unless the
// identity file took the text.
#pragma once

#include <string>
#include <string_view>

#include "core/WriteResult.h"
#include "identity/IdentityKey.h"

namespace zub6 {

// The file contents for a record text: one line per text line, each ended by "\n" (no lines for "").
[[nodiscard]] std::string ExportFileText(std::string_view recordText);

// Writes the record text of the key to `file` (readable by others: the record is public) and its
// one-line form under HSM_ECDSA_PUBKEY or HSM_ECDH_PUBKEY in the identity file. Failed: the file that
// could not be written; neither has changed.
[[nodiscard]] WriteResult ExportPublicKey(const std::string& identityFile, IdentityKey key, std::string_view recordText,
                                          const std::string& file);

}  // namespace zub6
