# cmake --install: each library as a package of its own (its two targets, a
# CMake package and a pkg-config file), the public headers (one tree under
# include/lumora, cmake/PublicHeaders.cmake) installed beside them.
include(CMakePackageConfigHelpers)

# lumora_install_package(NAME STATIC SHARED): the targets STATIC and SHARED
# installed and exported as the CMake package NAME (namespace lumora::, from
# cmake/NAMEConfig.cmake.in), with the pkg-config file cmake/NAME.pc.in.
# Relocatable: the .pc file finds the prefix from where it lies.
function(lumora_install_package name static shared)
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  install(TARGETS ${static} ${shared} EXPORT ${name}_targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(EXPORT ${name}_targets NAMESPACE lumora:: DESTINATION ${package_dir})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/${name}Config.cmake.in
    ${PROJECT_BINARY_DIR}/${name}Config.cmake INSTALL_DESTINATION ${package_dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/${name}ConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/${name}Config.cmake
    ${PROJECT_BINARY_DIR}/${name}ConfigVersion.cmake DESTINATION ${package_dir})
  file(RELATIVE_PATH LUMORA_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
    ${CMAKE_INSTALL_PREFIX})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in ${PROJECT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

lumora_install_package(lumora_postproc lumora_postproc_static lumora_postproc_shared)
