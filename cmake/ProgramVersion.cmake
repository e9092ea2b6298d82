# The programs' version text: the project's version and, in a git checkout, the commit it was
# built from. The header is rewritten at every build but touched only when the text changes,
# so a new commit reaches --version and the about box without configuring again.
include_guard(GLOBAL)

set(TARS45_VERSION_DIR ${CMAKE_BINARY_DIR}/generated)
if(NOT TARGET tars45_version_header)
  # A project that builds these folders without the top level (fuzz/) has no version.
  if(tars45_VERSION)
    set(version ${tars45_VERSION})
  else()
    set(version 0)
  endif()
  add_custom_target(tars45_version_header
    COMMAND ${CMAKE_COMMAND} -DVERSION=${version} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/..
            -DOUT=${TARS45_VERSION_DIR}/ProgramVersion.h
            -P ${CMAKE_CURRENT_LIST_DIR}/WriteVersion.cmake
    BYPRODUCTS ${TARS45_VERSION_DIR}/ProgramVersion.h
    COMMENT "Version header"
    VERBATIM)
endif()

# Lets `target` include "ProgramVersion.h".
function(tars45_program_version target)
  add_dependencies(${target} tars45_version_header)
  target_include_directories(${target} PRIVATE ${TARS45_VERSION_DIR})
endfunction()
