# Helpers for unit tests, fuzz targets and benchmarks.
#
#   quazel_add_gtest(NAME SOURCES ... [LIBS ...] [LABELS ...])
#   quazel_add_fuzzer(NAME SOURCE [LIBS ...] [CORPUS dir])
#   quazel_add_benchmark(NAME SOURCES ... [LIBS ...])
#
# Fuzz targets are libFuzzer programs when DORVANE_FUZZ is on (clang); otherwise they
# are linked with a replay driver and run over their seed corpus as ordinary tests,
# so every build compiles them and the sanitizer build replays the corpus.

find_package(GTest REQUIRED)
include(GoogleTest)
if(DORVANE_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Every test program labelled "threads" is a dependency of this target, so the
# ThreadSanitizer run can build just those.
if(NOT TARGET threads_tests)
  add_custom_target(threads_tests)
endif()

function(quazel_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABELS}")
  if("threads" IN_LIST T_LABELS)
    add_dependencies(threads_tests ${name})
  endif()
endfunction()

function(quazel_add_fuzzer name source)
  cmake_parse_arguments(F "" "CORPUS" "LIBS" ${ARGN})
  if(DORVANE_FUZZ)
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
  else()
    add_executable(${name} ${source} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    if(F_CORPUS)
      add_test(NAME ${name}.corpus COMMAND ${name} ${F_CORPUS})
    endif()
  endif()
endfunction()

function(quazel_add_benchmark name)
  if(NOT DORVANE_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
