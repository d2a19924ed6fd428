# Generates the build identification text: tag, build date and time, build
# identifier and the library name, joined by underscores, exactly 91 characters
# plus the terminating NUL. SOURCE_DATE_EPOCH makes the timestamp reproducible.
set(LUMORA_BUILD_TAG "ENGG")
set(LUMORA_LIB_NAME "LIBLUMORA_POSTPROC")
string(TIMESTAMP LUMORA_BUILD_TIME "%Y%m%dT%H%M%SZ" UTC)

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
