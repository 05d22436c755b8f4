// Writes whose result is dropped unlooked-at, one from each layer that writes. Built with
// KEEP_RESULTS it is ordinary code (and part of the normal build); without, every one of them must stop
// the compiler (ctest: Build.DroppedWriteResultsDoNotCompile).
#include "identity/KeyGeneration.h"
#include "kmc/KekSlot.h"
#include "link/LinkController.h"
#include "store/IniFile.h"
#include "ui/StartUp.h"

namespace zub6 {

#ifdef KEEP_RESULTS
#define WRITE(call) \
    if (!(call)) return
#else
#define WRITE(call) call
#endif

void DropEveryResult(ModuleContext& ctx, LinkController& link) {
    WRITE(WriteIniValue(ctx.paths.config, "COUNTER", "VALUE", "1"));  // the store
    WRITE(Sanitise(ctx));                                             // key management
    WRITE(link.SetPortNumber("5100"));                                // the link controls
    WRITE(OnAcceptConditionsTicked(ctx, true));                       // the operator's settings
}

}  // namespace zub6
