# Shared build settings for every zub6 target.
include(GoogleTest)

add_library(zub6_warnings INTERFACE)
target_compile_options(zub6_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
# A write's result (WriteResult and every other [[nodiscard]] value) dropped unlooked-at is an error in
# every build, whatever ZUB6_WERROR says.
target_compile_options(zub6_warnings INTERFACE -Werror=unused-result)
if(ZUB6_WERROR)
  target_compile_options(zub6_warnings INTERFACE -Werror)
endif()

if(ZUB6_SANITIZE)
  # Without the dynamic-type (vptr) check: the tests that use up every file descriptor on purpose would
  # end on it, because the sanitizer probes an object's memory through a pipe it then cannot open and
  # reports every polymorphic object it has not seen before as the wrong type.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# zub6_library(NAME SOURCES ... DEPS ... PRIVATE_DEPS ...): one library per source folder. DEPS are what
# its headers include (its users need them too); PRIVATE_DEPS what only its sources use.
function(zub6_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} zub6_warnings)
endfunction()

# zub6_test(NAME SOURCES ... DEPS ...): one GoogleTest executable, its cases registered with ctest.
function(zub6_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main zub6_warnings)

  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# zub6_benchmark(NAME SOURCES ... DEPS ...): a Google Benchmark program that prints its figures.
function(zub6_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark zub6_warnings)
endfunction()
