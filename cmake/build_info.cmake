# Run at every build (cmake -P): writes build_info.h with the product
# version and the commit checked out now. configure_file leaves the file
# untouched when nothing changed, so nothing recompiles then.
#   -DSOURCE_DIR=... -DOUTPUT=... -DPROJECT_VERSION=...
execute_process(COMMAND git rev-parse --short=12 HEAD
                WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE KELMAR_BUILD_COMMIT
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT KELMAR_BUILD_COMMIT)
  set(KELMAR_BUILD_COMMIT "unknown")
endif()
configure_file(${SOURCE_DIR}/cmake/build_info.h.in ${OUTPUT} @ONLY)
