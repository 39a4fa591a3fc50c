// Writing the game's file formats: 8-bit bitmaps with a 256-entry colour table, and PNG previews.
#include <png.h>

#include <cstdio>

#include "art.h"
#include "hosts/common/output_file.h"

namespace art {
namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

// File header, 40-byte information header, colour table at 54, pixel rows from 1078, the bottom
// row first, each padded to a multiple of four bytes.
std::vector<uint8_t> BmpBytes(const Picture& picture, const ColourTable& colours) {
  const uint32_t rowBytes = uint32_t(picture.width + 3) / 4 * 4;
  const uint32_t pixelBytes = rowBytes * uint32_t(picture.height);
  std::vector<uint8_t> out;
  out.reserve(1078 + pixelBytes);
  out.push_back('B');
  out.push_back('M');
  Put32(out, 1078 + pixelBytes);
  Put32(out, 0);
  Put32(out, 1078);
  Put32(out, 40);
  Put32(out, uint32_t(picture.width));
  Put32(out, uint32_t(picture.height));
  Put16(out, 1);
  Put16(out, 8);
  Put32(out, 0);  // no compression
  Put32(out, pixelBytes);
  Put32(out, 2835);  // 72 dots an inch
  Put32(out, 2835);
  Put32(out, 256);
  Put32(out, 0);
  for (const Rgb6& c : colours) {
    out.push_back(Component8(c.b));
    out.push_back(Component8(c.g));
    out.push_back(Component8(c.r));
    out.push_back(0);
  }
  for (int y = picture.height - 1; y >= 0; --y) {
    for (int x = 0; x < picture.width; ++x) out.push_back(picture.At(x, y));
    for (uint32_t pad = uint32_t(picture.width); pad < rowBytes; ++pad) out.push_back(0);
  }
  return out;
}

uint16_t ByteSum(const std::vector<uint8_t>& bytes) {
  uint16_t sum = 0;
  for (uint8_t b : bytes) sum = uint16_t(sum + b);
  return sum;
}

// The first file that cannot be created or written is said (pc::OutputFile) and ends the
// writing: nothing later is tried, so a full disk gives one line.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  static bool failed = false;
  if (failed) return false;
  auto file = pc::OutputFile::Create(path, "the file");
  failed = !file || !file->Write(bytes) || !file->Close();
  return !failed;
}

bool WriteRgbPng(const std::string& path, int width, int height,
                 const std::function<void(int y, uint8_t* row)>& fillRow) {
  std::vector<uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fprintf(stderr, "cannot make the picture '%s'\n", path.c_str());
    return false;
  }
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, png_size_t size) {
        auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + size);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // No time stamp or other chunk that changes from run to run.
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    fillRow(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return WriteFile(path, bytes);
}

bool WritePreviewPng(const std::string& path, const Picture& picture, const ColourTable& colours,
                     int scale) {
  return WriteRgbPng(path, picture.width * scale, picture.height * scale, [&](int y, uint8_t* row) {
    for (int x = 0; x < picture.width * scale; ++x) {
      const Rgb6 c = colours[picture.At(x / scale, y / scale)];
      row[size_t(x) * 3 + 0] = Component8(c.r);
      row[size_t(x) * 3 + 1] = Component8(c.g);
      row[size_t(x) * 3 + 2] = Component8(c.b);
    }
  });
}

}  // namespace art
