# Settings and helpers shared by every area of the build.

function(velunor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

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
  file(COPY ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh DESTINATION ${CMAKE_BINARY_DIR})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
  set(VELUNOR_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run.sh)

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

  # A GoogleTest program run under Wine; extra arguments are link libraries.
  function(velunor_wine_test name)
    cmake_parse_arguments(arg "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS} gmock gtest)
    velunor_warnings(${name})
    if(NOT arg_TIMEOUT)
      set(arg_TIMEOUT 300)
    endif()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_display TIMEOUT ${arg_TIMEOUT}
                         ENVIRONMENT "VELUNOR_RUN_TIMEOUT=${arg_TIMEOUT}")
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
    velunor_warnings(${name})
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endfunction()
endif()
