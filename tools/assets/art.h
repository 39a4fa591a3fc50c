// Shared pieces of the data-file generator: indexed pictures, colour tables on the 6-bit
// scale of the colour registers, small geometry and a seeded hash for textures.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace art {

struct Rgb6 {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb6&) const = default;
};

using ColourTable = std::array<Rgb6, 256>;

// One picture of palette indices, row by row from the top.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  Picture() = default;
  Picture(int w, int h, uint8_t fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  uint8_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
  void Set(int x, int y, uint8_t c) {
    if (Inside(x, y)) pixels[size_t(y) * width + x] = c;
  }
  void Blit(const Picture& src, int x0, int y0) {
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x) Set(x0 + x, y0 + y, src.At(x, y));
  }
  void BlitKeyed(const Picture& src, int x0, int y0, uint8_t key) {
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x)
        if (src.At(x, y) != key) Set(x0 + x, y0 + y, src.At(x, y));
  }
  void FillRect(int x0, int y0, int x1, int y1, uint8_t c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Set(x, y, c);
  }
};

struct Vec {
  double x = 0, y = 0;
  Vec operator+(Vec o) const { return {x + o.x, y + o.y}; }
  Vec operator-(Vec o) const { return {x - o.x, y - o.y}; }
  Vec operator*(double k) const { return {x * k, y * k}; }
  double Dot(Vec o) const { return x * o.x + y * o.y; }
  double Length() const { return std::sqrt(x * x + y * y); }
  Vec Unit() const {
    double l = Length();
    return l > 0 ? Vec{x / l, y / l} : Vec{0, 0};
  }
  Vec Perp() const { return {-y, x}; }
};

inline Vec FromDegrees(double deg) {
  double a = deg * 3.14159265358979323846 / 180.0;
  return {std::cos(a), -std::sin(a)};  // 0 = to the right, 90 = up (screen rows grow down)
}

// A stateless hash of integers: the same inputs give the same texture on every machine.
inline uint32_t Hash(uint32_t a, uint32_t b = 0, uint32_t c = 0) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}
// 0 .. n-1
inline int HashBelow(int n, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
  return int(Hash(a, b, c) % uint32_t(n));
}
// A seeded sequence for placing things (stars, stones): deterministic, no library generator.
struct Sequence {
  uint32_t state;
  explicit Sequence(uint32_t seed) : state(seed) {}
  uint32_t Next() { return state = Hash(state, 0x51ED27u); }
  int Below(int n) { return int(Next() % uint32_t(n)); }
  double Unit() { return (Next() & 0xFFFFFF) / double(0x1000000); }
};

// Ordered 4x4 dither threshold, 0..15.
inline int Bayer4(int x, int y) {
  static constexpr int kM[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return kM[y & 3][x & 3];
}

// The files the game reads.
std::vector<uint8_t> BmpBytes(const Picture& picture, const ColourTable& colours);
std::vector<uint8_t> FontBytes(const std::string& artPath, bool leftmostHigh = false,
                               int rows = 16);
// The PC's own character sets, not among the game's files: code page 437 in 8x16 cells
// (pc-font.bin, text mode) and in 8x8 cells (pc-font-8x8.bin, the teletype in graphics mode),
// the leftmost pixel in bit 7.
std::vector<uint8_t> PcFontBytes(const std::string& sources);
std::vector<uint8_t> PcFont8x8Bytes(const std::string& sources);
uint16_t ByteSum(const std::vector<uint8_t>& bytes);
// Writes a whole file, checked: a failure is said in one line naming the file and the reason,
// and no later file is written.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// An RGB PNG, each row of `width` pixels filled by `fillRow`, written by WriteFile.
bool WriteRgbPng(const std::string& path, int width, int height,
                 const std::function<void(int y, uint8_t* row)>& fillRow);
bool WritePreviewPng(const std::string& path, const Picture& picture, const ColourTable& colours,
                     int scale);

// The colour registers' 6-bit value as the 8-bit byte stored in a colour table: shifting it
// right by two gives the value back.
inline uint8_t Component8(uint8_t v6) { return uint8_t(v6 << 2 | v6 >> 4); }

}  // namespace art
