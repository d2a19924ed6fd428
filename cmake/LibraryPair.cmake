# lumora_add_library_pair(STEM EXPORT SOURCES...): the static and the shared
# library STEM_static and STEM_shared, both built from SOURCES and named
# libSTEM, exported as lumora::EXPORT and lumora::EXPORT_shared (aliases of
# the same names in the build tree); the shared one carries the version.
function(lumora_add_library_pair stem export)
  add_library(${stem}_static STATIC ${ARGN})
  add_library(${stem}_shared SHARED ${ARGN})
  set_target_properties(${stem}_static PROPERTIES OUTPUT_NAME ${stem} EXPORT_NAME ${export})
  set_target_properties(${stem}_shared PROPERTIES OUTPUT_NAME ${stem} EXPORT_NAME ${export}_shared
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  add_library(lumora::${export} ALIAS ${stem}_static)
  add_library(lumora::${export}_shared ALIAS ${stem}_shared)
endfunction()
