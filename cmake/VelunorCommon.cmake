# Settings and helpers shared by every area of the build.

function(velunor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

# Gives a target the include root of one source folder: its headers are then
# reachable as "folder/name.h" by the target and by whatever links it, and by
# nothing else. No target has the repository root on its include path, so an
# include of a layer the target does not link fails to build.
function(velunor_include_root target folder)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# The plugin table (windowing/plugin_table.inc), one entry a line:
# VELUNOR_PLUGIN(library, registrar name). Sets <out_libraries> and
# <out_names> to the two columns, in registration order.
function(velunor_plugin_table out_libraries out_names)
  set(table ${PROJECT_SOURCE_DIR}/windowing/plugin_table.inc)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} entries REGEX "^VELUNOR_PLUGIN\\(")
  set(libraries)
  set(names)
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^VELUNOR_PLUGIN\\(([a-z0-9_]+), *([A-Za-z0-9_]+)\\)$")
      message(FATAL_ERROR "plugin_table.inc: cannot read '${entry}'")
    endif()
    list(APPEND libraries ${CMAKE_MATCH_1})
    list(APPEND names ${CMAKE_MATCH_2})
  endforeach()
  set(${out_libraries} ${libraries} PARENT_SCOPE)
  set(${out_names} ${names} PARENT_SCOPE)
endfunction()

# The JSON library (Debian's nlohmann-json3-dev, header-only), reached
# through a folder that holds nothing else: the cross compiler must not see
# the rest of the host's /usr/include.
add_library(velunor_json INTERFACE)
if(NOT EXISTS ${CMAKE_BINARY_DIR}/third-party/nlohmann)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/third-party)
  file(CREATE_LINK /usr/include/nlohmann ${CMAKE_BINARY_DIR}/third-party/nlohmann SYMBOLIC)
endif()
target_include_directories(velunor_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/third-party)

if(WIN32)
  # Binaries, stand-in DLLs and test programs share one folder so that the
  # loader finds the engine and plugin libraries beside every executable.
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

  configure_file(${CMAKE_SOURCE_DIR}/scripts/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

  # GoogleTest from Debian's sources, built by the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  # One X display and one persistent wineserver for the whole test run.
  add_test(NAME wine_display_start
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/display-fixture.sh ${CMAKE_BINARY_DIR} start)
  set_tests_properties(wine_display_start PROPERTIES FIXTURES_SETUP wine_display TIMEOUT 120)
  add_test(NAME wine_display_stop
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/display-fixture.sh ${CMAKE_BINARY_DIR} stop)
  set_tests_properties(wine_display_stop PROPERTIES FIXTURES_CLEANUP wine_display TIMEOUT 60)

  # A GoogleTest program run under Wine, declared with everything its run
  # needs:
  #   OPTIMIZED    built with the release flags, for a test whose own code is
  #                the work (thousands of generated cases), and so without
  #                the shared precompiled header, made for unoptimised flags;
  #   PARALLEL     may run beside other tests: it shows no window, moves no
  #                pointer, starts no player and writes nothing of the prefix
  #                that another test reads (the player's folders); without
  #                it the test runs alone (RUN_SERIAL);
  #   PLAYER       starts the real program from the bundle, built before it;
  #   POINTER      moves the display's one pointer (real drags);
  #   TIMEOUT      the wrapper's limit in seconds (300);
  #   ENVIRONMENT  further NAME=VALUE settings of its run;
  #   FIXTURES     what must be set up before it, beside the display.
  function(velunor_wine_test name)
    cmake_parse_arguments(arg "PARALLEL;OPTIMIZED;PLAYER;POINTER" "TIMEOUT"
                          "SOURCES;LIBS;ENVIRONMENT;FIXTURES" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS} gmock gtest)
    # Test programs only: the product keeps the toolchain's own linker.
    set_property(TARGET ${name} PROPERTY RULE_LAUNCH_LINK ${PROJECT_SOURCE_DIR}/cmake/link-with-lld.sh)
    velunor_include_root(${name} tests)
    velunor_warnings(${name})
    if(arg_OPTIMIZED)
      target_compile_options(${name} PRIVATE -O2)
    elseif(TARGET velunor_test_headers)
      target_precompile_headers(${name} REUSE_FROM velunor_test_headers)
      # A header that no longer fits the program's flags is said, not
      # silently compiled again.
      target_compile_options(${name} PRIVATE -Winvalid-pch)
    endif()
    if(NOT arg_TIMEOUT)
      set(arg_TIMEOUT 300)
    endif()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    # CTest's limit comes after the wrapper's, which says what it killed.
    math(EXPR ctest_timeout "${arg_TIMEOUT} + 30")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_display TIMEOUT ${ctest_timeout}
                         ENVIRONMENT "VELUNOR_RUN_TIMEOUT=${arg_TIMEOUT};${arg_ENVIRONMENT}")
    if(NOT arg_PARALLEL)
      set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
    if(arg_PLAYER)
      add_dependencies(${name} velunor_bundle)
    endif()
    if(arg_POINTER)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop_pointer)
    endif()
    if(arg_FIXTURES)
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "wine_display;${arg_FIXTURES}")
    endif()
  endfunction()

  # A test that is a script (COMMAND and its arguments). WINE: it drives
  # programs on the display, alone; FIXTURES: what must be set up before it;
  # TIMEOUT in seconds (300).
  function(velunor_script_test name)
    cmake_parse_arguments(arg "WINE" "TIMEOUT" "COMMAND;FIXTURES" ${ARGN})
    if(NOT arg_TIMEOUT)
      set(arg_TIMEOUT 300)
    endif()
    add_test(NAME ${name} COMMAND ${arg_COMMAND})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT})
    set(fixtures ${arg_FIXTURES})
    if(arg_WINE)
      list(PREPEND fixtures wine_display)
      set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
    if(fixtures)
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
    endif()
  endfunction()
else()
  option(VELUNOR_SANITIZE "Build native code with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
  option(VELUNOR_FUZZ "Build the libFuzzer targets (clang)" OFF)
  option(VELUNOR_BENCH "Build the benchmarks" OFF)
  if(VELUNOR_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
  find_package(GTest REQUIRED)

  # A native GoogleTest program over the pure (Windows-free) code.
  function(velunor_native_test name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
    velunor_include_root(${name} tests)
    velunor_warnings(${name})
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endfunction()
endif()
