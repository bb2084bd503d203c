# The product's version, MAJOR.MINOR.BUILD.0: MAJOR.MINOR is project(VERSION)
# in CMakeLists.txt, the one place it is written by hand; BUILD is the number
# of commits up to the one built (git rev-list --count HEAD), so it rises with
# every commit and every release made from one. Windows Installer compares
# the first three numbers only, so the build number is the third and an older
# release is always a lower version. The commit's hash goes into the version
# resource beside it.
#
# Without git (sources from an archive), the archive's maker gives both:
#   -DVELUNOR_BUILD_NUMBER=N -DVELUNOR_COMMIT=HASH
# When neither git nor these are there, the build number is 0 and the commit
# "unknown": such a build is below every release and never replaces one.
set(VELUNOR_BUILD_NUMBER "" CACHE STRING "The version's third number; empty: from git")
set(VELUNOR_COMMIT "" CACHE STRING "The commit built; empty: from git")

set(velunor_build_number "${VELUNOR_BUILD_NUMBER}")
set(velunor_commit "${VELUNOR_COMMIT}")
if(velunor_build_number STREQUAL "" OR velunor_commit STREQUAL "")
  find_program(VELUNOR_GIT git)
  set(git_found FALSE)
  if(VELUNOR_GIT)
    execute_process(COMMAND ${VELUNOR_GIT} rev-parse HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE head RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
    if(NOT failed)
      set(git_found TRUE)
    endif()
  endif()
  if(git_found)
    execute_process(COMMAND ${VELUNOR_GIT} rev-parse --is-shallow-repository
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE shallow
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    # A shallow clone counts only the commits it holds: it builds and tests
    # as any other, but its number is no release's.
    if(shallow STREQUAL "true" AND velunor_build_number STREQUAL "")
      message(WARNING "A shallow clone cannot count its commits: this build's number is not a "
                      "release's (clone the whole history, or give -DVELUNOR_BUILD_NUMBER)")
    endif()
    execute_process(COMMAND ${VELUNOR_GIT} rev-list --count HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE count
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(velunor_build_number STREQUAL "")
      set(velunor_build_number "${count}")
    endif()
    if(velunor_commit STREQUAL "")
      set(velunor_commit "${head}")
    endif()
    # A new commit or checkout configures again, so the number follows it.
    execute_process(COMMAND ${VELUNOR_GIT} rev-parse --path-format=absolute --git-path logs/HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE reflog
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(reflog AND EXISTS "${reflog}")
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${reflog}")
    endif()
  else()
    message(WARNING "No git history and no VELUNOR_BUILD_NUMBER/VELUNOR_COMMIT: "
                    "this build is version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0, "
                    "below every release")
    if(velunor_build_number STREQUAL "")
      set(velunor_build_number 0)
    endif()
    if(velunor_commit STREQUAL "")
      set(velunor_commit unknown)
    endif()
  endif()
endif()
if(NOT velunor_build_number MATCHES "^[0-9]+$" OR velunor_build_number GREATER 65535)
  message(FATAL_ERROR "Build number '${velunor_build_number}' is not a number up to 65535 "
                      "(Windows Installer's limit for the third number)")
endif()
if(NOT velunor_commit MATCHES "^([0-9a-f]+|unknown)$")
  message(FATAL_ERROR "Commit '${velunor_commit}' is not a hexadecimal hash")
endif()

set(VELUNOR_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(VELUNOR_VERSION_MINOR ${PROJECT_VERSION_MINOR})
set(VELUNOR_VERSION_BUILD ${velunor_build_number})
set(VELUNOR_VERSION_DOTTED "${VELUNOR_VERSION_MAJOR}.${VELUNOR_VERSION_MINOR}.${VELUNOR_VERSION_BUILD}.0")
set(VELUNOR_COMMIT_HASH "${velunor_commit}")
string(SUBSTRING "${velunor_commit}" 0 12 velunor_short_commit)
# As shown to people: the three numbers, and the commit as build metadata.
set(VELUNOR_VERSION_TEXT "${VELUNOR_VERSION_MAJOR}.${VELUNOR_VERSION_MINOR}.${VELUNOR_VERSION_BUILD}+${velunor_short_commit}")
message(STATUS "Velunor Player ${VELUNOR_VERSION_DOTTED} (${VELUNOR_VERSION_TEXT})")

configure_file(${PROJECT_SOURCE_DIR}/resources/velunor_version.h.in
               ${CMAKE_BINARY_DIR}/generated/velunor_version.h @ONLY)
file(WRITE ${CMAKE_BINARY_DIR}/version.txt "${VELUNOR_VERSION_DOTTED}\n")
add_library(velunor_version INTERFACE)
target_include_directories(velunor_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
