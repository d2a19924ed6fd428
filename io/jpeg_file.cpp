// JPEG through libjpeg(-turbo)'s own API: grey and colour, baseline and
// progressive. Every warning of the decoder (premature end of data, corrupt
// entropy data) refuses the file rather than yielding a partly grey image.

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "io/image_file.h"

namespace Lumora::io {

namespace {

// The library reports errors through callbacks; these jump back to the call
// that armed `jump`, carrying the library's message. Only trivially
// destructible objects may be alive in a frame between the setjmp and a
// library call that jumps.
struct jpeg_trap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jump_with_message(j_common_ptr c) {
  auto* trap = reinterpret_cast<jpeg_trap*>(c->err);
  (*c->err->format_message)(c, trap->message);
  std::longjmp(trap->jump, 1);
}

void on_message(j_common_ptr c, int level) {
  if (level < 0) jump_with_message(c);  // a warning: the data is damaged
}

void arm(jpeg_trap& trap) {
  jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = jump_with_message;
  trap.mgr.emit_message = on_message;
  trap.message[0] = '\0';
}

// Why a decoded header cannot be served, or nullptr.
const char* header_refusal(const jpeg_decompress_struct& d) {
  if (d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK)
    return "CMYK JPEG is not supported (convert it to RGB first)";
  if (d.num_components != 1 && d.num_components != 3)
    return "JPEG with other than 1 or 3 components is not supported";
  return nullptr;
}

// The coefficient memory a progressive or multi-scan file is decoded
// through: the whole image's DCT blocks.
unsigned long long coefficient_bytes(const jpeg_decompress_struct& d) {
  if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&d))) return 0;
  unsigned long long bytes = 0;
  for (int c = 0; c < d.num_components; ++c)
    bytes += static_cast<unsigned long long>(d.comp_info[c].width_in_blocks) *
             d.comp_info[c].height_in_blocks * sizeof(JBLOCK);
  return bytes;
}

read_result decode(std::FILE* f, image& img, std::unique_ptr<uint8_t[]>& decoded) {
  jpeg_decompress_struct d;
  jpeg_trap trap;
  arm(trap);
  d.err = &trap.mgr;
  jpeg_create_decompress(&d);
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&d);
    return {false, false, std::string("damaged JPEG: ") + trap.message};
  }
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  if (const char* refusal = header_refusal(d)) {
    jpeg_destroy_decompress(&d);
    return {false, false, refusal};
  }
  const int channels = d.num_components;
  {
    std::string error;
    if (check_image_size(d.image_width, d.image_height, channels, error) &&
        coefficient_bytes(d) > static_cast<unsigned long long>(MAX_IMAGE_BYTES))
      error = "progressive JPEG of " + std::to_string(d.image_width) + "x" +
              std::to_string(d.image_height) + " needs too much memory to decode";
    if (!error.empty()) {
      jpeg_destroy_decompress(&d);
      return {false, false, error};
    }
  }
  d.out_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  d.mem->max_memory_to_use = static_cast<long>(MAX_IMAGE_BYTES);
  jpeg_start_decompress(&d);
  const size_t row_bytes = static_cast<size_t>(d.output_width) * channels;
  // Left uncleared: a damaged file that claims a huge image costs only the
  // rows it really holds.
  decoded = std::make_unique_for_overwrite<uint8_t[]>(row_bytes * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = decoded.get() + d.output_scanline * row_bytes;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  img.width = static_cast<int>(d.output_width);
  img.height = static_cast<int>(d.output_height);
  img.channels = channels;
  jpeg_destroy_decompress(&d);
  return {true, false, ""};
}

bool encode(std::FILE* f, const image& img, const write_options& opts, char* message) {
  jpeg_compress_struct c;
  jpeg_trap trap;
  arm(trap);
  c.err = &trap.mgr;
  jpeg_create_compress(&c);
  if (setjmp(trap.jump)) {
    jpeg_destroy_compress(&c);
    std::memcpy(message, trap.message, JMSG_LENGTH_MAX);
    return false;
  }
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(img.width);
  c.image_height = static_cast<JDIMENSION>(img.height);
  c.input_components = img.channels;
  c.in_color_space = img.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, opts.jpeg_quality, TRUE);
  if (img.channels == 3) {
    // The luma plane at full size; the chroma planes halved both ways for
    // 4:2:0, kept at full size for 4:4:4.
    const int luma = opts.jpeg_subsampling_420 ? 2 : 1;
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = luma;
    for (int k = 1; k < 3; ++k) c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
  }
  jpeg_start_compress(&c, TRUE);
  const size_t row_bytes = static_cast<size_t>(img.width) * img.channels;
  while (c.next_scanline < c.image_height) {
    auto row = const_cast<JSAMPROW>(img.pixels.data() + c.next_scanline * row_bytes);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

}  // namespace

read_result read_jpeg(const std::string& path, image& img) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {false, false, "cannot open for reading"};
  std::unique_ptr<uint8_t[]> decoded;
  image out;
  read_result r = decode(f, out, decoded);
  std::fclose(f);
  if (!r.ok) return r;
  out.pixels.assign(decoded.get(),
                    decoded.get() + static_cast<size_t>(out.width) * out.height * out.channels);
  img = std::move(out);
  return r;
}

bool write_jpeg(const std::string& path, const image& img, const write_options& opts,
                std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot open for writing";
    return false;
  }
  char message[JMSG_LENGTH_MAX] = {};
  const bool ok = encode(f, img, opts, message);
  const bool closed = std::fclose(f) == 0;
  if (!ok)
    error = std::string("cannot write JPEG: ") + message;
  else if (!closed)
    error = "write failed";
  return ok && closed;
}

}  // namespace Lumora::io
