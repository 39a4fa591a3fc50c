#include "graphics/image.h"

#include <algorithm>
#include <span>
#include <tuple>

#include "graphics/screen.h"
#include "platform/runtime.h"
#include "platform/xms.h"

std::array<uint8_t, 1280> RowBuffer;

namespace {
std::array<uint8_t, kLoadRowBytes> LoadRowBuffer;
std::array<uint8_t, kKeyedRowBytes> KeyedRowBuffer;
const int zeroImages =
    ZeroAtStart(RowBuffer) + ZeroAtStart(LoadRowBuffer) + ZeroAtStart(KeyedRowBuffer);

int32_t Read32(const PictureHeader& h, std::size_t at) {
  return static_cast<int32_t>(uint32_t{h[at]} | uint32_t{h[at + 1]} << 8 |
                              uint32_t{h[at + 2]} << 16 | uint32_t{h[at + 3]} << 24);
}

template <std::size_t N>
uint32_t Address(std::array<uint8_t, N>& buffer) {
  return ConventionalAddress(buffer.data(), static_cast<uint32_t>(N));
}

// Moves row r of the picture into `buffer`; `bytes` is never more than the buffer holds.
template <std::size_t N>
void FetchRow(const Image& image, int32_t r, std::array<uint8_t, N>& buffer, int32_t bytes) {
  XmsMove(image.handle, static_cast<uint32_t>(r) * static_cast<uint32_t>(image.width), 0,
          Address(buffer), static_cast<uint32_t>(bytes));
}

// The source rectangle must lie wholly inside the picture.
bool PartInside(const Image& image, int16_t sx1, int16_t sy1, int16_t sx2, int16_t sy2) {
  return image.loaded != 0 && sy1 >= 0 && int32_t{sy2} + 1 <= image.height && sx1 >= 0 &&
         int32_t{sx2} + 1 <= image.width && image.width <= int32_t{RowBuffer.size()};
}

int16_t At(int32_t v) { return static_cast<int16_t>(v); }

// The columns [first, last) of a row of `width` pixels drawn from x that land on the screen:
// those PutPixel keeps, as x + c never leaves 16 bits (x is 16-bit, the row at most 1280).
struct Columns {
  int32_t first;
  int32_t last;
};
Columns OnScreen(int16_t x, int32_t width) {
  const int32_t first = x < 0 ? -int32_t{x} : 0;
  const int32_t last = std::min(width, kScreenWidth - int32_t{x});
  return {first, std::max(first, last)};
}

// Row y of the draw target, or nullptr when it lies off the screen.
uint8_t* TargetRow(int16_t y) {
  return y >= 0 && y < kScreenHeight ? DrawTarget + y * kScreenWidth : nullptr;
}
}  // namespace

int32_t HeaderWidth(const PictureHeader& header) { return Read32(header, 18); }
int32_t HeaderHeight(const PictureHeader& header) { return Read32(header, 22); }
uint16_t HeaderBitsPerPixel(const PictureHeader& header) {
  return static_cast<uint16_t>(header[28] | header[29] << 8);
}
uint32_t HeaderCompression(const PictureHeader& header) {
  return static_cast<uint32_t>(Read32(header, 30));
}

bool ReadPictureHeader(std::string_view name, PictureHeader& header) {
  DataFile file;
  OpenDataFileTested(file, name);
  if (TakeFileStatus() != 0) return false;
  ReadDataBlock(file, header);
  CloseDataFile(file);
  const uint16_t bits = HeaderBitsPerPixel(header);
  return (bits == 4 || bits == 8 || bits == 24) && HeaderCompression(header) == 0;
}

bool LoadImage(std::string_view name, Image& image) {
  PictureHeader header{};
  if (!ReadPictureHeader(name, header)) return false;
  FreeImage(image);
  DataFile file;
  OpenDataFileTested(file, name);
  if (TakeFileStatus() != 0) return false;
  image.width = HeaderWidth(header);
  image.height = HeaderHeight(header);
  image.size = static_cast<int32_t>(static_cast<uint32_t>(image.width) *
                                    static_cast<uint32_t>(image.height));
  // Sizes the row buffers cannot take, or that do not make a picture, are refused.
  const bool sizeFits = image.width > 0 && image.height > 0 && image.width <= kLoadRowBytes &&
                        image.height <= INT32_MAX / image.width;
  const uint32_t neededKb = sizeFits ? static_cast<uint32_t>(image.size) / 1024u + 1u : 0;
  if (!sizeFits || XmsFreeKb() < neededKb || HeaderBitsPerPixel(header) != 8) {
    CloseDataFile(file);
    return false;
  }
  // The driver can still refuse (no handle left): then no row goes anywhere.
  if (!XmsAlloc(image.handle, static_cast<uint16_t>(neededKb))) {
    CloseDataFile(file);
    return false;
  }
  SeekDataFile(file, kPixelDataOffset);
  const auto rowBytes = static_cast<std::size_t>(image.width);
  const int32_t filler = image.width % 4 == 0 ? 0 : 4 - image.width % 4;
  for (int32_t r = image.height - 1; r >= 0; --r) {
    ReadDataBlock(file, std::span<uint8_t>(LoadRowBuffer.data(), rowBytes));
    XmsMove(0, Address(LoadRowBuffer), image.handle,
            static_cast<uint32_t>(r) * static_cast<uint32_t>(image.width),
            static_cast<uint32_t>(image.width));
    if (filler != 0) SeekDataFile(file, DataFilePosition(file) + static_cast<uint32_t>(filler));
  }
  CloseDataFile(file);
  image.loaded = 1;
  return true;
}

void FreeImage(Image& image) {
  if (image.loaded == 0) return;
  XmsFree(image.handle);
  image.width = image.height = image.size = 0;
  image.loaded = 0;
}

void DrawImage(int16_t x, int16_t y, const Image& image) {
  if (image.loaded == 0) return;
  if (image.width == kScreenWidth && image.height == kScreenHeight) {
    XmsMove(image.handle, 0, 0, ConventionalAddress(DrawTarget, kFrameBytes), kFrameBytes);
    return;
  }
  if (image.width > int32_t{RowBuffer.size()}) return;
  const Columns columns = OnScreen(x, image.width);
  for (int32_t r = 0; r < image.height; ++r) {
    FetchRow(image, r, RowBuffer, image.width);
    uint8_t* const row = TargetRow(At(y + r));
    if (row == nullptr) continue;
    std::copy(RowBuffer.begin() + columns.first, RowBuffer.begin() + columns.last,
              row + x + columns.first);
  }
}

// A picture wider than the keyed row buffer draws its first 320 columns, as many as the
// screen has.
void DrawImageKeyed(int16_t x, int16_t y, uint8_t key, const Image& image) {
  if (image.loaded == 0) return;
  const int32_t columns = image.width < kKeyedRowBytes ? image.width : kKeyedRowBytes;
  const Columns shown = OnScreen(x, columns);
  for (int32_t r = 0; r < image.height; ++r) {
    FetchRow(image, r, KeyedRowBuffer, columns);
    uint8_t* const row = TargetRow(At(y + r));
    if (row == nullptr) continue;
    // Without a branch: a key pixel writes back the pixel under it.
    for (int32_t c = shown.first; c < shown.last; ++c) {
      const uint8_t p = KeyedRowBuffer[static_cast<std::size_t>(c)];
      const auto drawn = static_cast<uint8_t>(-static_cast<int>(p != key));
      uint8_t& pixel = row[x + c];
      pixel = static_cast<uint8_t>((pixel & ~drawn) | (p & drawn));
    }
  }
}

void DrawImagePart(int16_t x, int16_t y, int16_t sx1, int16_t sy1, int16_t sx2, int16_t sy2,
                   bool mirror, uint8_t key, const Image& image) {
  if (!PartInside(image, sx1, sy1, sx2, sy2)) return;
  for (int32_t r = sy1; r <= sy2; ++r) {
    FetchRow(image, r, RowBuffer, image.width);
    for (int32_t c = sx1; c <= sx2; ++c) {
      const uint8_t p = RowBuffer[static_cast<std::size_t>(c)];
      if (p == key) continue;
      if (mirror) {
        PutPixel(At(x + image.width - 1 - c - sx1), At(y + r - sy1), p);
      } else {
        PutPixel(At(x + c - sx1), At(y + r - sy1), p);
      }
    }
  }
}

void DissolveImagePart(int16_t x, int16_t y, int16_t sx1, int16_t sy1, int16_t sx2, int16_t sy2,
                       uint8_t density, uint8_t key, const Image& image) {
  if (!PartInside(image, sx1, sy1, sx2, sy2)) return;
  // One draw for each pixel that is not the key, in the order of the pixels; then each
  // pixel's draw beside it (a key pixel's one that never draws), and the row drawn without a
  // branch on the random draws: a pixel not drawn is written back unchanged.
  constexpr uint16_t kNever = 0xFFFF;
  // (one draw more than a row can take: the last pixel, a key, looks one past its row's)
  std::array<uint16_t, std::tuple_size_v<decltype(RowBuffer)> + 1> draws{};
  std::array<uint16_t, std::tuple_size_v<decltype(RowBuffer)>> drawAt{};
  const int32_t width = std::max(0, sx2 - sx1 + 1);  // corners the wrong way round: nothing
  const Columns shown = OnScreen(x, width);
  for (int32_t r = sy1; r <= sy2; ++r) {
    FetchRow(image, r, RowBuffer, image.width);
    const uint8_t* const source = RowBuffer.data() + sx1;
    const auto drawn = static_cast<std::size_t>(width - std::count(source, source + width, key));
    RandomsBelow(100, std::span(draws.data(), drawn));
    uint8_t* const row = TargetRow(At(y + r - sy1));
    if (row == nullptr) continue;
    std::size_t next = 0;
    for (int32_t i = 0; i < width; ++i) {
      const unsigned isKey = source[i] == key ? 1u : 0u;
      drawAt[static_cast<std::size_t>(i)] = static_cast<uint16_t>(draws[next] | (kNever * isKey));
      next += 1u - isKey;
    }
    for (int32_t i = shown.first; i < shown.last; ++i) {
      const auto drawnHere =
          static_cast<uint8_t>(-static_cast<int>(density > drawAt[static_cast<std::size_t>(i)]));
      uint8_t& pixel = row[x + i];
      pixel = static_cast<uint8_t>((pixel & ~drawnHere) | (source[i] & drawnHere));
    }
  }
}
