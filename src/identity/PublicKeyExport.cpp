// Writing the exported record file and remembering its one-line text.
#include "identity/PublicKeyExport.h"

#include "core/ComponentNames.h"
#include "store/CurrentIdentityFile.h"
#include "store/SettingsChange.h"

namespace zub6 {
namespace {

struct ExportNames {
    std::string_view title;
    std::string_view box;  // Panel box, also the key written
    std::string_view section;
};

ExportNames NamesOf(IdentityKey key) {
    if (key == IdentityKey::Manufacturer)
        return {"Save HSM ECDSA Public key", component::HSM_ECDSA_PUBKEY, "HSM_ECDSA"};
    return {"Save HSM ECDH Public key", component::HSM_ECDH_PUBKEY, "HSM_ECDH"};
}

std::string WithoutLineBreaks(std::string_view text) {
    std::string flat;
    for (const char c : text) {
        if (c != '\r' && c != '\n') flat.push_back(c);
    }
    return flat;
}

}  // namespace

std::string_view ExportDialogTitle(IdentityKey key) { return NamesOf(key).title; }

std::string ExportFileText(std::string_view boxText) {
    std::string out;
    std::size_t start = 0;
    while (start < boxText.size()) {
        std::size_t end = boxText.find('\n', start);
        if (end == std::string_view::npos) end = boxText.size();
        std::string_view line = boxText.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append(line);
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

ExportResult ExportPublicKey(ModuleContext& ctx, IdentityKey key) {
    const ExportNames names = NamesOf(key);
    const std::string boxText = ctx.panel.Text(names.box);
    const auto fileName = ctx.dialogs.AskSaveFileName(names.title);
    if (!fileName) return ExportResult::Cancelled;

    // The record is public: the exported file is readable by others (0644), unlike the settings files.
    constexpr unsigned kExportMode = 0644;
    SettingsChange change;
    change.ReplaceFile(*fileName, ExportFileText(boxText), kExportMode);
    change.Set(CurrentIdentityFile(ctx), names.section, names.box, WithoutLineBreaks(boxText));
    if (auto written = change.Commit(); !written) {
        ctx.dialogs.ShowMessage(written.File() == *fileName ? "Cannot create file " + *fileName
                                                            : NotStoredMessage(written));
        return ExportResult::WriteFailed;
    }
    return ExportResult::Written;
}

}  // namespace zub6
