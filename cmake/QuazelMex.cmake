# Builds MEX plug-ins as modules that GNU Octave loads, and runs their Octave case tables.
#
#   quazel_add_mex(FUNCTION SOURCES ... [LIBS ...] [OUTPUT_DIRECTORY dir])
#       module <FUNCTION>.mex (target mex_<FUNCTION>) compiled against Octave's MEX
#       headers; Octave's libraries are not linked: the loading process resolves them.
#   quazel_add_octave_cases(NAME CASES file.m MEX_DIRS dir ...)
#       CTest test that runs the case table in a fresh octave-cli with the given
#       module folders on the path.
#
# QUAZEL_MEX_ENABLED is OFF when Octave's tools are missing or when the build is
# instrumented (Octave cannot load ASan/TSan modules); the helpers then do nothing.

set(QUAZEL_MEX_ENABLED OFF)
if(DORVANE_SANITIZE OR DORVANE_TSAN)
  message(STATUS "MEX plug-ins: not built in a sanitizer build (their C++ cores are still tested)")
else()
  find_program(QUAZEL_MKOCTFILE mkoctfile)
  find_program(QUAZEL_OCTAVE_CLI octave-cli)
  if(QUAZEL_MKOCTFILE AND QUAZEL_OCTAVE_CLI)
    execute_process(COMMAND ${QUAZEL_MKOCTFILE} -p INCFLAGS
      OUTPUT_VARIABLE _quazel_mex_incflags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE _quazel_mex_rc)
    if(_quazel_mex_rc EQUAL 0)
      separate_arguments(_quazel_mex_incflags UNIX_COMMAND "${_quazel_mex_incflags}")
      set(QUAZEL_MEX_INCLUDE_DIRS "")
      foreach(flag IN LISTS _quazel_mex_incflags)
        if(flag MATCHES "^-I(.+)$")
          list(APPEND QUAZEL_MEX_INCLUDE_DIRS "${CMAKE_MATCH_1}")
        endif()
      endforeach()
      set(QUAZEL_MEX_ENABLED ON)
    endif()
  endif()
  if(NOT QUAZEL_MEX_ENABLED)
    message(STATUS "MEX plug-ins: mkoctfile or octave-cli not found; MEX modules and Octave tests skipped")
  endif()
endif()

get_filename_component(QUAZEL_MEX_RUNNER_DIR ${CMAKE_CURRENT_LIST_DIR}/../plugins/testing ABSOLUTE)

function(quazel_add_mex function)
  if(NOT QUAZEL_MEX_ENABLED)
    return()
  endif()
  cmake_parse_arguments(M "" "OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  set(target mex_${function})
  add_library(${target} MODULE ${M_SOURCES})
  target_include_directories(${target} SYSTEM PRIVATE ${QUAZEL_MEX_INCLUDE_DIRS})
  target_link_libraries(${target} PRIVATE ${M_LIBS})
  if(NOT M_OUTPUT_DIRECTORY)
    set(M_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".mex" OUTPUT_NAME ${function}
    LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIRECTORY})
endfunction()

function(quazel_add_octave_cases name)
  if(NOT QUAZEL_MEX_ENABLED)
    return()
  endif()
  cmake_parse_arguments(O "" "CASES" "MEX_DIRS;DEPENDS" ${ARGN})
  get_filename_component(cases_dir ${O_CASES} DIRECTORY)
  get_filename_component(cases_fn ${O_CASES} NAME_WE)
  set(paths "${QUAZEL_MEX_RUNNER_DIR}" "${cases_dir}" ${O_MEX_DIRS})
  set(addpaths "")
  foreach(p IN LISTS paths)
    string(APPEND addpaths "addpath('${p}');")
  endforeach()
  add_test(NAME ${name}
    COMMAND ${QUAZEL_OCTAVE_CLI} -q --no-history --no-init-file
      --eval "warning('off','Octave:shadowed-function');${addpaths}run_mex_cases('${cases_fn}');")
  set_tests_properties(${name} PROPERTIES LABELS "octave;plugins" TIMEOUT 300)
endfunction()
