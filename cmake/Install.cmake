# cmake --install: the two libraries, the public headers (one tree under
# include/lumora, cmake/PublicHeaders.cmake), a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS lumora_postproc_static lumora_postproc_shared EXPORT lumora_postproc_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT lumora_postproc_targets NAMESPACE lumora::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/lumora_postproc)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/lumora_postprocConfig.cmake.in
  ${PROJECT_BINARY_DIR}/lumora_postprocConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/lumora_postproc)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/lumora_postprocConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/lumora_postprocConfig.cmake
  ${PROJECT_BINARY_DIR}/lumora_postprocConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/lumora_postproc)

# Relocatable: the prefix is found from where the .pc file lies.
file(RELATIVE_PATH LUMORA_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/lumora_postproc.pc.in
  ${PROJECT_BINARY_DIR}/lumora_postproc.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lumora_postproc.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
