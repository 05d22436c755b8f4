// Writing the exported record file and remembering its one-line text.
#include "identity/PublicKeyExport.h"

#include "store/SettingsChange.h"

namespace zub6 {
namespace {

// Every CR and LF is dropped wherever it stands, so "A\r\nB" becomes "AB".
std::string WithoutLineBreaks(std::string_view text) {
    std::string flat;
    for (const char c : text) {
        if (c != '\r' && c != '\n') flat.push_back(c);
    }
    return flat;
}

}  // namespace

// Lines are split on LF, and one trailing CR per line is removed. A final LF adds no empty line:
// "A\r\nB\n" gives "A\nB\n". An empty line inside the text, as in "A\n\nB", stays as its own "\n".
std::string ExportFileText(std::string_view recordText) {
    std::string out;
    std::size_t start = 0;
    while (start < recordText.size()) {
        std::size_t end = recordText.find('\n', start);
        if (end == std::string_view::npos) end = recordText.size();
        std::string_view line = recordText.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append(line);
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

// Both the file replacement and the identity value go into one change, and the result of its
// single commit is returned as is.
WriteResult ExportPublicKey(const std::string& identityFile, IdentityKey key, std::string_view recordText,
                            const std::string& file) {
    const bool manufacturer = key == IdentityKey::Manufacturer;
    // The record is public: the exported file is readable by others (0644), unlike the settings files.
    constexpr unsigned kExportMode = 0644;
    SettingsChange change;
    change.ReplaceFile(file, ExportFileText(recordText), kExportMode);
    change.Set(identityFile, manufacturer ? "HSM_ECDSA" : "HSM_ECDH",
               manufacturer ? "HSM_ECDSA_PUBKEY" : "HSM_ECDH_PUBKEY", WithoutLineBreaks(recordText));
    return change.Commit();
}

}  // namespace zub6
