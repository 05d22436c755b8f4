// Choosing a file's factory contents, and creating the missing settings files at start-up.
#include "store/FactoryDefaults.h"

#include <array>

#include "store/DurableFile.h"
#include "store/FactoryContents.h"
#include "store/IniFile.h"

namespace zub6 {

// Chooses the contents by exact string comparison against the five paths, in the order log,
// config, registers, deterministic, ephemeral. A path spelled differently from its SettingsPaths
// entry is refused without touching the disk. If two paths were equal, the earlier branch would
// win.
WriteResult WriteFactoryDefaults(const SettingsPaths& paths, const std::string& file) {
    std::vector<IniEntry> contents;
    if (file == paths.log)
        contents = factory::LogContents();
    else if (file == paths.config)
        contents = factory::ConfigContents();
    else if (file == paths.registers)
        contents = factory::RegisterContents();
    else if (file == paths.deterministic)
        contents = factory::DeterministicIdentityContents();
    else if (file == paths.ephemeral)
        contents = factory::EphemeralIdentityContents();
    else
        return WriteResult::Failed(file, "not one of the settings files");
    // All entries go through one WriteIniValues call, so the file is rewritten once.
    return WriteIniValues(file, contents);
}

bool EnsureSettingsFiles(ModuleContext& ctx) {
    struct Required {
        const std::string& file;
        std::string_view message;
    };
    // The entries refer into ctx.paths, which outlives the loop. Their order decides which file is
    // created first. The log file is not among them: AppendEvent creates it on the first event.
    const std::array<Required, 4> required = {{
        {ctx.paths.registers, "Could Not Create ZUB6 INI File - Call Your Administrator!"},
        {ctx.paths.config, "Could Not Create config INI File - Call Your Administrator!"},
        {ctx.paths.ephemeral, "Could Not Create ephemeral INI File - Call Your Administrator!"},
        {ctx.paths.deterministic, "Could Not Create deterministic INI File - Call Your Administrator!"},
    }};
    for (const auto& r : required) {
        if (!FileMissing(r.file)) continue;  // one that is there but cannot be read stops start-up later
        // Files created earlier in the loop stay on disk. Returning at once means no file after
        // the failed one is attempted.
        if (!WriteFactoryDefaults(ctx.paths, r.file)) {
            ctx.dialogs.ShowMessage(r.message);
            ctx.dialogs.Terminate(1);
            return false;
        }
    }
    return true;
}

}  // namespace zub6
