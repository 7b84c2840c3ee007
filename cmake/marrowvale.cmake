# Shared build rules: warnings, and the helpers every module uses to declare its library, its
# unit-test binary and its fuzz targets.

set(MARROWVALE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
option(MARROWVALE_WERROR "Treat warnings as errors" ON)
if(MARROWVALE_WERROR)
  list(APPEND MARROWVALE_WARNINGS -Werror)
endif()
# g++ 12's warnings that rest on the optimiser's flow analysis report paths inside libstdc++'s own
# vector, string, optional and variant code that cannot be taken (back() of a copy of a vector known
# not to be empty, a memcpy past a vector that insert() has just grown, the moved-from alternative
# of a variant read as uninitialised), and inlining Boost.Asio's coroutine frame allocator
# (aligned_alloc behind the frame's own operator new) reads as a mismatched delete; no source change
# answers them. g++ issues them only when it optimises, so optimised builds leave them out; a
# Debug build keeps every warning, and fails on it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(flow_warning array-bounds restrict null-dereference maybe-uninitialized
          stringop-overflow stringop-overread mismatched-new-delete)
    list(APPEND MARROWVALE_WARNINGS $<$<NOT:$<CONFIG:Debug>>:-Wno-${flow_warning}>)
  endforeach()
endif()

# The test builds (the dev and asan presets set CMAKE_UNITY_BUILD) compile each target's sources
# in batches of eight, one translation unit a batch: the Asio, Beast and GoogleTest headers that
# every file includes are then parsed, and their templates instantiated, once a batch instead of
# once a file, which was most of those builds' time. So the names a source file declares at
# namespace scope must differ from those of the other files of its target, even inside an
# anonymous namespace; what two files share goes into a header of theirs. The release and fuzz
# builds still compile file by file, which keeps every file including what it uses.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # In a batch every source is an included file, for which g++ reports each type that a type of
  # an anonymous namespace is part of (every coroutine frame of a test's lambdas); what that
  # warning guards against, one header seen differently by two translation units, cannot happen
  # inside one.
  list(APPEND MARROWVALE_WARNINGS -Wno-subobject-linkage)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # libstdc++ 12 hides <expected> unless __cpp_concepts says 202002L; clang 16 implements what
  # that header needs (P0848) but still reports 201907L.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-macro-redefined>
                      $<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>)
endif()

if(MARROWVALE_FUZZ)
  # Everything is instrumented for coverage and checked by ASan/UBSan; only fuzz targets link
  # libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The fuzz preset builds this target alone: the fuzz targets and the libraries they link, not
  # the programs and libraries that no fuzz target reaches.
  add_custom_target(fuzzers)
endif()

# The test builds link the project's libraries as shared objects: each of some seventy suites
# then links against one copy of them instead of carrying its own, which is most of the test
# builds' link time and disk (under the sanitizers above all). The shipped program (release) and
# the fuzz targets stay static.
option(MARROWVALE_SHARED_LIBS "Build the project's libraries as shared objects" OFF)
if(MARROWVALE_SHARED_LIBS)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # Each library then exports the inline functions it compiles, the C++ library's own among
  # them, and the system's C++ libraries loaded beside ours bind to those copies in place of
  # theirs: JavaScriptCore, built without run-time type information, releasing its shared
  # pointers through our copy under UBSan, fails the vptr check on its own objects and ends the
  # window's process. Hidden, inline functions stay inside the object that compiles them, so the
  # vptr check keeps watching our code without judging theirs. The function-local statics of
  # inline functions keep their visibility, so each is still one object across the libraries.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
endif()

# mv_library(NAME [SOURCES...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A library whose headers are included as "<folder>/<file>.hpp" from the repository root; static
# unless MARROWVALE_SHARED_LIBS. Without SOURCES it is a library of headers alone (an INTERFACE
# library), which passes its include folders and PUBLIC_LIBS on to what links it.
function(mv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS})
    return()
  endif()
  if(MARROWVALE_SHARED_LIBS)
    add_library(${name} SHARED ${ARG_SOURCES})
    # Calls inside the library bind when it is linked, not through the dynamic linker's table at
    # every call, which keeps the debug builds' network suites as fast as with static libraries.
    target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
    # What links a static library also links its private libraries (their symbols, none of their
    # usage requirements); a shared one keeps that, so that a target that calls into a private
    # library of another links the same in both kinds of build.
    foreach(lib IN LISTS ARG_PRIVATE_LIBS)
      target_link_libraries(${name} INTERFACE "$<LINK_ONLY:${lib}>")
    endforeach()
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${MARROWVALE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# A build whose tests run several times slower than the debug build (the ThreadSanitizer preset)
# multiplies every suite's time-out by this factor, so that a slow test is not taken for a hung one.
set(MARROWVALE_TEST_TIME_SCALE 1 CACHE STRING "Factor applied to every suite's time-out")

# mv_test(NAME SOURCES... [LIBS ...] [DEFINITIONS ...] [LABELS ...] [TIMEOUT seconds]
#         [PREFIX text] [UNSANITIZED])
# One GoogleTest binary, registered with CTest test by test, each test with every one of LABELS
# (default "unit") and the time-out, its name after PREFIX (for a suite built twice). LABELS "db"
# marks suites that need the database server that `scripts/devdb` provides. DEFINITIONS are the
# binary's own compile definitions (where a suite finds a program or its fixtures). UNSANITIZED
# builds the binary without the build's sanitizers, for a suite of what a sanitizer replaces (the
# allocator); it then links no instrumented library, so its SOURCES hold what it tests.
function(mv_test name)
  cmake_parse_arguments(ARG "UNSANITIZED" "TIMEOUT;PREFIX" "SOURCES;LIBS;DEFINITIONS;LABELS" ${ARGN})
  if(MARROWVALE_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MARROWVALE_WARNINGS})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  if(ARG_UNSANITIZED)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -fno-sanitize=all)
    target_link_options(${name} PRIVATE -fno-sanitize=all)
  endif()
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  # A test that hangs fails after two minutes (or its TIMEOUT, in seconds) instead of holding the
  # whole run.
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${MARROWVALE_TEST_TIME_SCALE}")
  math(EXPR discovery_timeout "60 * ${MARROWVALE_TEST_TIME_SCALE}")
  # gtest_discover_tests hands its PROPERTIES on as one flat list, which reads a second label as
  # a property's name, so the properties are set by a file of their own that CTest reads after
  # the discovered tests, on the list of their names.
  gtest_discover_tests(${name} TEST_PREFIX "${ARG_PREFIX}" DISCOVERY_TIMEOUT ${discovery_timeout})
  set(properties ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(CONFIGURE OUTPUT ${properties} CONTENT [=[
if(NOT "${@name@_TESTS}" STREQUAL "")
  set_tests_properties(${@name@_TESTS} PROPERTIES LABELS [==[@labels@]==] TIMEOUT @ARG_TIMEOUT@)
endif()
]=] @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties})
endfunction()

# mv_fuzzer(NAME SOURCE [LIBS ...] [CORPUS dir] [OPTIONS -flag=value ...])
# A fuzz target and its corpus folder (default: fuzz/corpus/<NAME> beside the source). In the fuzz
# preset it is a libFuzzer program, which `scripts/fuzz` runs for a bounded time on a copy of its
# corpus with the libFuzzer OPTIONS given here (for instance -max_len=1048576 where long inputs are
# the risk). In every other build it links the replay main (platform/fuzz) and is a suite, label
# "fuzz", that runs the target once on each input of its corpus under that build's sanitizers.
function(mv_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS;OPTIONS" ${ARGN})
  if(NOT ARG_CORPUS)
    list(GET ARG_SOURCES 0 first)
    get_filename_component(dir ${first} DIRECTORY)
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    endif()
    set(ARG_CORPUS ${dir}/corpus/${name})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(NOT MARROWVALE_FUZZ)
    target_compile_options(${name} PRIVATE ${MARROWVALE_WARNINGS})
    target_link_libraries(${name} PRIVATE mv_fuzz_replay)
    # A target without a corpus folder yet reads the empty input alone.
    set(corpus)
    if(EXISTS ${ARG_CORPUS})
      set(corpus ${ARG_CORPUS})
    endif()
    add_test(NAME ${name} COMMAND ${name} ${corpus})
    math(EXPR timeout "120 * ${MARROWVALE_TEST_TIME_SCALE}")
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${timeout})
    return()
  endif()
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  set(line "${name}=${ARG_CORPUS}")
  if(ARG_OPTIONS)
    list(JOIN ARG_OPTIONS " " options)
    string(APPEND line " ${options}")
  endif()
  set_property(GLOBAL APPEND PROPERTY MARROWVALE_FUZZERS "${line}")
endfunction()

# mv_benchmark(NAME SOURCES... [LIBS ...] [DEFINITIONS ...])
# A Google Benchmark program with its own compile DEFINITIONS; built unless the preset builds no
# benchmarks (fuzz, or MARROWVALE_BENCH off).
function(mv_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
  if(MARROWVALE_FUZZ OR NOT MARROWVALE_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MARROWVALE_WARNINGS})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
