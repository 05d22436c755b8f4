// Standard input, output and error that were closed when zub6 started (zub6 ... >&- 2>&-).
#pragma once

namespace zub6 {

// Opens each closed one of descriptors 0, 1 and 2 on /dev/null. Called first thing, before any other file
// is opened: otherwise the first files opened would take those numbers, and what the module prints would
// land in them (a settings file among them). False when /dev/null cannot be opened.
bool OpenClosedStandardStreams();

}  // namespace zub6
