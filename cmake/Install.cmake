# cmake --install: the two libraries, the public headers (under
# include/lumora, keeping their folders), a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

set(LUMORA_PUBLIC_HEADERS
  src/build_id.h
  src/hscaler/zeb_scaler.h
  src/hscaler/zeb_scaler_parallel.h
  inc/lumora_if_app.h
  src/lumora_common.h
  src/lumora_kernels.h
  src/post_processor.h
  src/post_proc/frame_transforms.h
  src/post_proc/frame_scaler.h
  src/post_proc/scale_plane_mode.h
  src/post_proc/scaler_edge.h
  src/post_proc/tensor.h
  src/post_proc/white_balance.h
  src/post_proc/gamma_correction.h
  src/post_proc/yuv420_frame.h
  src/post_proc/yuv420_scale.h
  src/post_proc/yuv420_to_rgb.h
  src/post_proc/rgb_planar/rgb_planar_post_proc.h
  src/post_proc/rgb_planar/frame_in_flight.h
  src/post_proc/rgb_planar/rgb_planar_processor.h
  src/utils/aligned_buffer.h
  src/utils/threading/thread.h
  src/utils/threading/threadpool.h)
foreach(header ${LUMORA_PUBLIC_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  string(REGEX REPLACE "^(inc|src)/?" "" dir "${dir}")
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumora/${dir})
endforeach()
# The frame pipeline's header at the top: <lumora/pipeline.h>.
install(FILES src/pipeline/pipeline.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumora)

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
