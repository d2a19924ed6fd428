# The installed headers: one tree under include/lumora, included as <lumora/...>.
# lumora_public_header(SOURCE [AS PATH]) lists one header (SOURCE relative to
# the top folder), installed as include/lumora/PATH; PATH defaults to SOURCE
# without its leading inc/ or src/. Public headers include each other as
# <lumora/PATH>; in the build tree LUMORA_PUBLIC_INCLUDE_DIR holds a
# forwarding header at each PATH, so those includes resolve before install.
set(LUMORA_PUBLIC_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

function(lumora_public_header source)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "AS" "")
  set(path ${arg_AS})
  if(NOT path)
    string(REGEX REPLACE "^(inc|src)/" "" path ${source})
  endif()
  get_filename_component(dir ${path} DIRECTORY)
  get_filename_component(name ${path} NAME)
  install(FILES ${PROJECT_SOURCE_DIR}/${source}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumora/${dir} RENAME ${name} COMPONENT headers)
  # Written only when its text changes, so a configure rebuilds nothing.
  file(CONFIGURE OUTPUT ${LUMORA_PUBLIC_INCLUDE_DIR}/lumora/${path}
    CONTENT "#include \"${PROJECT_SOURCE_DIR}/${source}\"\n" @ONLY)
endfunction()

# The one list of public headers.
lumora_public_header(inc/lumora_if_app.h)
lumora_public_header(src/build_id.h)
lumora_public_header(src/lumora_common.h)
lumora_public_header(src/lumora_kernels.h AS kernels.h)
lumora_public_header(src/pipeline/pipeline.h AS pipeline.h)
lumora_public_header(src/post_processor.h)
lumora_public_header(src/status_text.h)
lumora_public_header(src/hscaler/zeb_scaler.h)
lumora_public_header(src/hscaler/zeb_scaler_parallel.h)
lumora_public_header(src/post_proc/frame_transforms.h)
lumora_public_header(src/post_proc/frame_scaler.h)
lumora_public_header(src/post_proc/scale_plane_mode.h)
lumora_public_header(src/post_proc/scaler_edge.h)
lumora_public_header(src/post_proc/tensor.h)
lumora_public_header(src/post_proc/white_balance.h)
lumora_public_header(src/post_proc/bayer/raw_frame.h)
lumora_public_header(src/post_proc/gamma_correction.h)
lumora_public_header(src/post_proc/yuv420_frame.h)
lumora_public_header(src/post_proc/yuv420_scale.h)
lumora_public_header(src/post_proc/yuv420_to_rgb.h)
lumora_public_header(src/post_proc/rgb_planar/frame_stage.h)
lumora_public_header(src/post_proc/rgb_planar/rgb_planar_post_proc.h)
lumora_public_header(src/post_proc/rgb_planar/rgb_planar_processor.h)
lumora_public_header(src/utils/aligned_buffer.h)
lumora_public_header(src/utils/threading/thread.h)
lumora_public_header(src/utils/threading/threadpool.h)
