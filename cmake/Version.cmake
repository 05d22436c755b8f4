# The version the three programs print with --version: the project's version, and the git commit when the
# source folder is a git checkout. The commit is looked up at every build (cmake/WriteVersion.cmake), so a
# new commit shows without configuring again; the generated file changes only when the text does.
set(ZUB6_VERSION_SOURCE ${CMAKE_BINARY_DIR}/generated/Version.cpp)
find_package(Git QUIET)

add_custom_target(zub6_version_stamp
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${ZUB6_VERSION_SOURCE}
          -DVERSION=${PROJECT_VERSION} -DGIT=${GIT_EXECUTABLE} -P ${PROJECT_SOURCE_DIR}/cmake/WriteVersion.cmake
  BYPRODUCTS ${ZUB6_VERSION_SOURCE}
  COMMENT "Version ${PROJECT_VERSION}, commit from git if any"
  VERBATIM)

add_library(zub6_version STATIC ${ZUB6_VERSION_SOURCE})
target_include_directories(zub6_version PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(zub6_version PRIVATE zub6_warnings)
add_dependencies(zub6_version zub6_version_stamp)
