# Run by the build (cmake -P): writes OUTPUT, the definition of zub6::VersionText(), from VERSION and,
# when SOURCE_DIR is the top of a git checkout and GIT is set, its commit ("modified" when tracked files
# differ from it). Outside a checkout, or without git, the text is the version alone.
set(commit "")
if(GIT)
  # The checkout may belong to another user (CI runs as root): allow this one folder for these calls only.
  set(git ${GIT} -c safe.directory=${SOURCE_DIR} -C ${SOURCE_DIR})
  execute_process(COMMAND ${git} rev-parse --show-toplevel OUTPUT_VARIABLE top RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  # A source tree unpacked inside some other checkout is not a checkout of its own.
  if(NOT failed AND top STREQUAL source)
    execute_process(COMMAND ${git} rev-parse --short=12 HEAD OUTPUT_VARIABLE commit RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(failed)
      set(commit "")
    else()
      execute_process(COMMAND ${git} status --porcelain --untracked-files=no OUTPUT_VARIABLE changes
                      RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT failed AND NOT changes STREQUAL "")
        string(APPEND commit ", modified")
      endif()
    endif()
  endif()
endif()

set(text "${VERSION}")
if(NOT commit STREQUAL "")
  string(APPEND text " (commit ${commit})")
endif()
# file(CONFIGURE) writes only when the content changes, so an unchanged commit recompiles and relinks
# nothing.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT [[
// Generated at build time by cmake/WriteVersion.cmake.
#include "core/Version.h"

std::string_view zub6::VersionText() { return "@text@"; }
]] @ONLY)
