#include "graphics/image.h"

#include <algorithm>
#include <bit>
#include <cstring>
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
// The end of the run from `start` of pixels that are (`keys`) or are not the key: the first
// column from `start` on, below `width`, where that no longer holds. Eight columns are looked
// at a time: in a word XORed with eight keys, a key is a zero byte.
int32_t RunEnd(const uint8_t* row, int32_t start, int32_t width, uint8_t key, bool keys) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const uint64_t keyWord = kOnes * key;
  int32_t c = start;
  for (; c + 8 <= width; c += 8) {
    uint64_t word;
    std::memcpy(&word, row + c, sizeof word);
    word ^= keyWord;
    // The lowest flagged byte is the first that ends the run (a higher flag can be false).
    const uint64_t ends = keys ? word : (word - kOnes) & ~word & kHighs;
    if (ends != 0) return c + std::countr_zero(ends) / 8;
  }
  while (c < width && (row[c] == key) == keys) ++c;
  return c;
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
  // One draw for each pixel that is not the key, in the order of the pixels. A row is taken
  // run by run: a run of key pixels is left alone, a run of the others takes the next draws
  // in order and is drawn without a branch (a pixel not drawn is written back unchanged).
  constexpr std::size_t kRowMost = std::tuple_size_v<decltype(RowBuffer)>;
  std::array<uint16_t, kRowMost> draws{};
  struct Run {
    int32_t start, end;
  };
  std::array<Run, kRowMost / 2 + 1> runs{};          // a key pixel between each two
  const int32_t width = std::max(0, sx2 - sx1 + 1);  // corners the wrong way round: nothing
  const Columns shown = OnScreen(x, width);
  for (int32_t r = sy1; r <= sy2; ++r) {
    FetchRow(image, r, RowBuffer, image.width);
    const uint8_t* const source = RowBuffer.data() + sx1;
    std::size_t runCount = 0, drawn = 0;
    for (int32_t start = RunEnd(source, 0, width, key, true); start < width;) {
      const int32_t end = RunEnd(source, start, width, key, false);
      runs[runCount++] = {start, end};
      drawn += static_cast<std::size_t>(end - start);
      start = RunEnd(source, end, width, key, true);
    }
    RandomsBelow(100, std::span(draws.data(), drawn));
    uint8_t* const row = TargetRow(At(y + r - sy1));
    if (row == nullptr) continue;
    const uint16_t* runDraws = draws.data();  // the draw of the run's first pixel
    for (std::size_t k = 0; k < runCount; ++k) {
      const auto [start, end] = runs[k];
      for (int32_t c = std::max(start, shown.first); c < std::min(end, shown.last); ++c) {
        const uint16_t draw = runDraws[c - start];
        const auto drawnHere = static_cast<uint8_t>(-static_cast<int>(density > draw));
        uint8_t& pixel = row[x + c];
        pixel = static_cast<uint8_t>((pixel & ~drawnHere) | (source[c] & drawnHere));
      }
      runDraws += end - start;
    }
  }
}
