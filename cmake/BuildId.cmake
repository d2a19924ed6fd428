# Generates the build identification text: tag, build date and time, build
# identifier and the library name, joined by underscores, exactly 91 characters
# plus the terminating NUL. SOURCE_DATE_EPOCH makes the timestamp reproducible.
set(LUMORA_BUILD_TAG "ENGG")
set(LUMORA_LIB_NAME "LIBLUMORA_POSTPROC")

find_package(Git QUIET)
set(LUMORA_BUILD_REV "")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --verify -q HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE LUMORA_BUILD_REV OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
if(NOT LUMORA_BUILD_REV)
  set(LUMORA_BUILD_REV "unversioned")
endif()

# The time is that of the first configure that saw this revision and these
# library sources: configuring again with nothing changed (./dev does it at
# every command) leaves the generated file as it was, so nothing recompiles
# or relinks.
file(GLOB_RECURSE _id_inputs ${PROJECT_SOURCE_DIR}/src/* ${PROJECT_SOURCE_DIR}/inc/*)
list(SORT _id_inputs)
set(_id_hashes "")
foreach(f ${_id_inputs})
  file(SHA256 ${f} _h)
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${f})
  string(APPEND _id_hashes "${_rel} ${_h}\n")
endforeach()
string(SHA256 _id_fingerprint "${LUMORA_BUILD_REV}\n$ENV{SOURCE_DATE_EPOCH}\n${_id_hashes}")
if(NOT _id_fingerprint STREQUAL "${LUMORA_BUILD_FINGERPRINT}")
  string(TIMESTAMP _id_time "%Y%m%dT%H%M%SZ" UTC)
  set(LUMORA_BUILD_TIME "${_id_time}" CACHE INTERNAL "Build time of the identifier")
  set(LUMORA_BUILD_FINGERPRINT "${_id_fingerprint}" CACHE INTERNAL
    "Revision and library sources the build time belongs to")
endif()

set(_fixed "${LUMORA_BUILD_TAG}_${LUMORA_BUILD_TIME}__${LUMORA_LIB_NAME}")
string(LENGTH "${_fixed}" _fixed_len)
math(EXPR _rev_width "91 - ${_fixed_len}")
string(SUBSTRING "${LUMORA_BUILD_REV}" 0 ${_rev_width} _rev)
string(LENGTH "${_rev}" _rev_len)
while(_rev_len LESS _rev_width)
  string(APPEND _rev "-")
  math(EXPR _rev_len "${_rev_len} + 1")
endwhile()
set(LUMORA_BUILD_ID_TEXT "${LUMORA_BUILD_TAG}_${LUMORA_BUILD_TIME}_${_rev}_${LUMORA_LIB_NAME}")

set(LUMORA_BUILD_ID_SOURCE ${PROJECT_BINARY_DIR}/generated/build_id.cpp)
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_id.cpp.in ${LUMORA_BUILD_ID_SOURCE} @ONLY)
