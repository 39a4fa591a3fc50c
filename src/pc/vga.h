// The VGA adapter as the game sees it: 64000 bytes of screen memory in mode 13h, the text
// screen of mode 03h (text_screen.h), 256 colour registers of three 6-bit components behind
// ports 3C7h/3C8h/3C9h with the index auto-increment, and the vertical retrace on bit 3 of
// port 3DAh, about 70 times a second.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "pc/text_screen.h"

namespace pc {

using Frame = std::array<uint8_t, 64000>;
using DacRegisters = std::array<uint8_t, 768>;  // red, green, blue per register, 0..63 each

// Whether two frames or two sets of colour registers hold the same bytes, 64 at a time, each
// block compared as eight words.
template <std::size_t N>
bool SameBytesByWords(const std::array<uint8_t, N>& a, const std::array<uint8_t, N>& b) {
  static_assert(N % 64 == 0);
  for (std::size_t at = 0; at < N; at += 64) {
    uint64_t differ = 0;
    for (std::size_t k = at; k < at + 64; k += 8) {
      uint64_t x = 0, y = 0;
      std::memcpy(&x, a.data() + k, 8);
      std::memcpy(&y, b.data() + k, 8);
      differ |= x ^ y;
    }
    if (differ != 0) return false;
  }
  return true;
}

// The same, by the quicker way of the build: the web build's memcmp goes byte by byte.
template <std::size_t N>
bool SameBytes(const std::array<uint8_t, N>& a, const std::array<uint8_t, N>& b) {
#ifdef __EMSCRIPTEN__
  return SameBytesByWords(a, b);
#else
  return std::memcmp(a.data(), b.data(), N) == 0;
#endif
}

// Refreshes of the emulated monitor: 70 a second, each beginning with a vertical retrace.
constexpr uint64_t kRefreshesPerSecond = 70;
constexpr uint64_t kRetraceUs = 1000;

constexpr uint64_t RefreshIndexAt(uint64_t us) { return us * kRefreshesPerSecond / 1000000; }
constexpr uint64_t RefreshStartUs(uint64_t index) {
  return (index * 1000000 + kRefreshesPerSecond - 1) / kRefreshesPerSecond;
}
constexpr bool InRetraceAt(uint64_t us) {
  return us - RefreshStartUs(RefreshIndexAt(us)) < kRetraceUs;
}
// The first moment after `us` at which the retrace bit changes.
constexpr uint64_t NextRetraceEdgeUs(uint64_t us) {
  const uint64_t start = RefreshStartUs(RefreshIndexAt(us));
  if (us - start < kRetraceUs) return start + kRetraceUs;
  return RefreshStartUs(RefreshIndexAt(us) + 1);
}

// Each refresh is drawn from the screen memory as it stands when its retrace ends.
constexpr uint64_t DrawingStartUs(uint64_t index) { return RefreshStartUs(index) + kRetraceUs; }
// The refresh being drawn at `us` (not before the first retrace has ended, `us` >= kRetraceUs).
constexpr uint64_t RefreshDrawnAt(uint64_t us) { return RefreshIndexAt(us - kRetraceUs); }
// The first moment after `us` at which a refresh starts being drawn.
constexpr uint64_t NextDrawingUs(uint64_t us) {
  return us < kRetraceUs ? kRetraceUs : DrawingStartUs(RefreshDrawnAt(us) + 1);
}

// The one conversion from a 6-bit colour component to 8 bits, used by every display.
constexpr uint8_t Component6To8(uint8_t c6) {
  const unsigned c = c6 & 63u;
  return static_cast<uint8_t>((c * 255u + 31u) / 63u);  // c × 255 / 63, rounded
}

// The 256 colours as the displays show them: one value 0xRRGGBB per colour register, its
// components converted with Component6To8. Every host draws the screen memory through these.
using RgbColours = std::array<uint32_t, 256>;
constexpr RgbColours DacToRgb(const DacRegisters& dac) {
  RgbColours colours{};
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = uint32_t{Component6To8(dac[i * 3])} << 16 |
                 uint32_t{Component6To8(dac[i * 3 + 1])} << 8 | Component6To8(dac[i * 3 + 2]);
  return colours;
}

// The BIOS teletype in mode 13h draws its characters as pixels into the screen memory, from
// the 8x8 character set: 40x25 cells of 8x8 pixels, at the BIOS cursor (a mode set puts it at
// the top left). A character fills its whole cell, the glyph's pixels in the teletype's colour
// and the others in colour 0; the control codes move the cursor as on the text screen, and a
// line feed on the bottom line moves the pixel rows up by 8 and clears the bottom 8 with
// colour 0. DOS writes its console through the teletype with colour 7, the light grey of its
// text screen in the colours a mode set leaves; through a program's own palette the characters
// show in whatever colour register 7 holds, as on the PC.
constexpr int kGraphicsTextColumns = 40;
constexpr int kGraphicsTextRows = 25;
constexpr int kGraphicsCellSize = 8;
constexpr uint8_t kTeletypeColour = 7;

class Vga {
 public:
  Vga();

  void SetMode(uint8_t mode);
  uint8_t Mode() const { return mode_; }
  bool GraphicsMode() const { return mode_ == 0x13; }

  Frame& Memory() { return memory_; }
  const Frame& Memory() const { return memory_; }
  TextScreen& Text() { return text_; }
  const TextScreen& Text() const { return text_; }
  const DacRegisters& Dac() const { return dac_; }

  // The BIOS teletype (interrupt 10h, function 0Eh) of the current mode: on the text screen in
  // mode 03h (TextScreen::Teletype), into the screen memory in mode 13h (see above).
  void Teletype(uint8_t code);
  void Write(std::string_view text);
  // The teletype's cursor in mode 13h, in cells of 8x8.
  int GraphicsCursorRow() const { return graphicsRow_; }
  int GraphicsCursorColumn() const { return graphicsColumn_; }

  // Ports 3C7h, 3C8h, 3C9h.
  void WriteReadIndex(uint8_t index) {
    readIndex_ = index;
    readComponent_ = 0;
  }
  void WriteWriteIndex(uint8_t index) {
    writeIndex_ = index;
    writeComponent_ = 0;
  }
  uint8_t WriteIndex() const { return writeIndex_; }
  void WriteData(uint8_t value);
  uint8_t ReadData();

 private:
  void SetDefaultPalette();
  void DrawCharacter(uint8_t code);
  void GraphicsLineFeed();

  uint8_t mode_ = 0x03;
  Frame memory_{};
  TextScreen text_;
  int graphicsRow_ = 0, graphicsColumn_ = 0;
  DacRegisters dac_{};
  uint8_t readIndex_ = 0, readComponent_ = 0;
  uint8_t writeIndex_ = 0, writeComponent_ = 0;
};

}  // namespace pc
