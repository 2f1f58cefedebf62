# quazel_add_hypre_peer(NAME SOURCE): a benchmark peer program linked with hypre and MPI,
# built with the benchmarks when both are installed. Its sources may include
# hypre_pcg.h (BoomerAMG-preconditioned CG of hypre on one process).
function(quazel_add_hypre_peer name source)
  if(NOT DORVANE_BENCHMARKS)
    return()
  endif()
  find_path(HYPRE_INCLUDE_DIR HYPRE.h PATH_SUFFIXES hypre)
  find_library(HYPRE_LIBRARY HYPRE)
  find_package(MPI COMPONENTS C QUIET)
  if(NOT (HYPRE_INCLUDE_DIR AND HYPRE_LIBRARY AND MPI_C_FOUND))
    message(STATUS "hypre or MPI not found: ${name} is not built")
    return()
  endif()
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE ${HYPRE_INCLUDE_DIR})
  target_compile_definitions(${name} PRIVATE OMPI_SKIP_MPICXX MPICH_SKIP_MPICXX)
  target_link_libraries(${name} PRIVATE ${HYPRE_LIBRARY} MPI::MPI_C)
endfunction()
