# Shared helpers: every folder builds the same way.

set(OVRA_ROOT ${CMAKE_SOURCE_DIR})
set(OVRA_WARNINGS -Wall -Wextra -Werror)

if(OVRA_SANITIZE)
  add_compile_options(-fsanitize=${OVRA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${OVRA_SANITIZE})
endif()

# ovra_library(<target> [DEPS dep...]) : a static library of every .cpp/.c below the
# current folder (or only directly in it with FLAT).
function(ovra_library target)
  cmake_parse_arguments(ARG "FLAT" "" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  if(ARG_FLAT)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${OVRA_ROOT})
    target_compile_options(${target} PRIVATE ${OVRA_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${OVRA_ROOT})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# ovra_test(<target> [DEPS dep...]) : one GoogleTest executable of every .cpp directly in
# the current folder, its cases registered with CTest one by one so ctest -j spreads them.
function(ovra_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  target_compile_options(${target} PRIVATE ${OVRA_WARNINGS})
  target_compile_definitions(${target} PRIVATE
    OVRA_TEST_DATA="${OVRA_ROOT}/tests/data"
    OVRA_BUILD_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# ovra_bench(<name> [DEPS dep...]) : build/bench/<name>, a Google Benchmark program whose
# main prints each <Goal>/ours ÷ <Goal>/baseline ratio.
function(ovra_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(bench_${name} ${srcs})
  set_target_properties(bench_${name} PROPERTIES
    OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_compile_options(bench_${name} PRIVATE ${OVRA_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} ovra_bench_main)
  set_property(GLOBAL APPEND PROPERTY OVRA_BENCH_PROGRAMS ${CMAKE_BINARY_DIR}/bench/${name})
endfunction()

# ovra_tsan_test(<target> SOURCES file... [DEPS dep...] [TIMEOUT s]) : the listed sources (the
# threaded code and its tests) built once more with ThreadSanitizer into one executable, run as one
# CTest entry labelled "tsan" in the normal build, so `make test` checks it every time. Libraries
# in DEPS are linked as they are: only code that runs on the extra threads needs instrumenting.
# Skipped in an already sanitized build (sanitizers do not mix) and without ThreadSanitizer.
function(ovra_tsan_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(OVRA_SANITIZE OR NOT ARG_SOURCES)
    return()
  endif()
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=thread)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=thread)
  check_cxx_source_compiles("int main() { return 0; }" OVRA_HAVE_TSAN)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT OVRA_HAVE_TSAN)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${OVRA_ROOT})
  target_compile_options(${target} PRIVATE ${OVRA_WARNINGS} -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_definitions(${target} PRIVATE
    OVRA_TEST_DATA="${OVRA_ROOT}/tests/data"
    OVRA_BUILD_DIR="${CMAKE_BINARY_DIR}")
  target_link_options(${target} PRIVATE -fsanitize=thread)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${target} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT} LABELS "tsan"
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
endfunction()
