# cmake -DVERSION=x.y.z -DSOURCE_DIR=... -DOUT=.../ProgramVersion.h -P WriteVersion.cmake
# The commit part is left out where there is no git or no repository (a source tarball).
set(text "${VERSION}")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" describe --always --dirty
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND commit)
    set(text "${VERSION} (${commit})")
  endif()
endif()
file(WRITE "${OUT}.tmp"
  "// Written by the build (cmake/WriteVersion.cmake).\n"
  "#pragma once\n"
  "#define TARS45_VERSION \"${VERSION}\"\n"
  "// The version and, when built from git, the commit: \"1.0.0 (abc1234)\".\n"
  "#define TARS45_VERSION_TEXT \"${text}\"\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
