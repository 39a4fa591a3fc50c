// Pictures in extended memory: 8-bit picture files loaded one block per picture, drawn whole,
// keyed, as (mirrored) parts and as random-pixel dissolves. Except for the full-screen fast
// path, pictures are drawn row by row through PutPixel.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct Image {
  uint8_t loaded;
  int32_t width;
  int32_t height;
  int32_t size;
  uint16_t handle;
};

// The first 54 bytes of a picture file.
using PictureHeader = std::array<uint8_t, 54>;
int32_t HeaderWidth(const PictureHeader& header);
int32_t HeaderHeight(const PictureHeader& header);
uint16_t HeaderBitsPerPixel(const PictureHeader& header);
uint32_t HeaderCompression(const PictureHeader& header);

constexpr uint32_t kPixelDataOffset = 1078;
constexpr int32_t kLoadRowBytes = 960;
constexpr int32_t kKeyedRowBytes = 320;

// One picture row at a time, shared by DrawImage, DrawImagePart and DissolveImagePart.
extern std::array<uint8_t, 1280> RowBuffer;

bool ReadPictureHeader(std::string_view name, PictureHeader& header);
bool LoadImage(std::string_view name, Image& image);
void FreeImage(Image& image);
void DrawImage(int16_t x, int16_t y, const Image& image);
void DrawImageKeyed(int16_t x, int16_t y, uint8_t key, const Image& image);
void DrawImagePart(int16_t x, int16_t y, int16_t sx1, int16_t sy1, int16_t sx2, int16_t sy2,
                   bool mirror, uint8_t key, const Image& image);
void DissolveImagePart(int16_t x, int16_t y, int16_t sx1, int16_t sy1, int16_t sx2, int16_t sy2,
                       uint8_t density, uint8_t key, const Image& image);
