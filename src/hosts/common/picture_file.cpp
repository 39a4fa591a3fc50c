/*
 * Turns pictures of colour register numbers into RGB bytes and writes them as PNG files. Both
 * WritePng forms expand their pixels to three bytes each and pass them to WriteRgbPng, which
 * checks the size, encodes the whole file in memory and only then creates it on disk. A failed
 * encoding therefore leaves an existing file untouched.
 */
#include "hosts/common/picture_file.h"

#include <png.h>
#include <zlib.h>

#include <optional>
#include <vector>

#include "hosts/common/output_file.h"

namespace pc {

void ToRgb(const Frame& screen, const DacRegisters& dac, std::span<uint8_t, 64000 * 3> rgb) {
  const RgbColours colours = DacToRgb(dac);
  for (std::size_t i = 0; i < screen.size(); ++i) {
    // The colour is packed with red in bits 16 to 23: 0x102030 is stored as 10h, 20h, 30h.
    const uint32_t c = colours[screen[i]];
    rgb[i * 3 + 0] = static_cast<uint8_t>(c >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(c >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(c);
  }
}

namespace {

void AppendToBuffer(png_structp png, png_bytep data, png_size_t length) {
  auto& bytes = *static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bytes.insert(bytes.end(), data, data + length);
}

void NothingToFlush(png_structp) {}

// The PNG file's bytes, made in memory so that only the writing of the file can fail.
std::optional<std::vector<uint8_t>> EncodePng(std::span<const uint8_t> rgb, int width, int height) {
  std::vector<uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  // With no error handler given, libpng reports an error by jumping back to this setjmp, so a
  // failure in a later call lands in this branch, which frees the structs. The vector is declared
  // before it, so the return still destroys it.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return std::nullopt;
  }
  png_set_write_fn(png, &bytes, &AppendToBuffer, &NothingToFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, rgb.data() + std::size_t(y) * std::size_t(width) * 3u);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

}  // namespace

bool WriteRgbPng(const std::filesystem::path& path, std::span<const uint8_t> rgb, int width,
                 int height) {
  // The products are taken in size_t, so large sizes do not overflow int. A longer buffer is
  // accepted and its tail ignored; 320 x 200 needs 192000 bytes.
  if (width <= 0 || height <= 0 || rgb.size() < std::size_t(width) * std::size_t(height) * 3u)
    return false;
  const auto bytes = EncodePng(rgb, width, height);
  if (!bytes) return false;
  auto file = OutputFile::Create(path, "the picture");
  // Write may only fill the stream's buffer, so success is known only after Flush and Close.
  return file && file->Write(*bytes) && file->Flush() && file->Close();
}

bool WritePng(const std::filesystem::path& path, const Frame& screen, const DacRegisters& dac) {
  std::vector<uint8_t> rgb(64000 * 3);
  ToRgb(screen, dac, std::span<uint8_t, 64000 * 3>(rgb.data(), rgb.size()));
  return WriteRgbPng(path, rgb, 320, 200);
}

bool WritePng(const std::filesystem::path& path, std::span<const uint8_t> picture, int width,
              int height, const DacRegisters& dac) {
  if (width <= 0 || height <= 0 || picture.size() < std::size_t(width) * std::size_t(height))
    return false;
  std::vector<uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3u);
  // Register n has its components at 3n to 3n + 2: a pixel of 5 reads dac[15], dac[16] and
  // dac[17].
  for (std::size_t i = 0; i < rgb.size() / 3; ++i)
    for (std::size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = Component6To8(dac[picture[i] * 3u + c]);
  return WriteRgbPng(path, rgb, width, height);
}

}  // namespace pc
