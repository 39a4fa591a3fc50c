// The picture both of the window's drawing paths take in, without a display: which rows are to be
// drawn, when the whole window is, and when a picture is due, superseded or overdue.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hosts/window/picture_state.h"
#include "pc/vga.h"

namespace {

using pc::RowBand;
using pc::window::PictureState;
using Taken = PictureState::Taken;

constexpr uint64_t kRefreshLengthUs = 16667;

struct Picture {
  int width = 320, height = 200;
  std::vector<uint8_t> indices = std::vector<uint8_t>(320 * 200);
  pc::DacRegisters dac{};
  Picture() {
    for (std::size_t i = 0; i < indices.size(); ++i)
      indices[i] = static_cast<uint8_t>(i % 320 + i / 320 * 3);
    for (std::size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<uint8_t>(i * 7 % 64);
  }
  void ChangeRow(int y) { indices[static_cast<std::size_t>(y * width + width / 2)] ^= 0x55; }
};

Taken TakeIn(PictureState& state, const Picture& picture, uint64_t refreshUs = 0,
             uint64_t realNowUs = 0, bool whole = false) {
  return state.Take(picture.indices.data(), picture.width, picture.height, picture.dac, refreshUs,
                    realNowUs, whole);
}

std::string Bands(const std::vector<RowBand>& bands) {
  std::string text;
  for (const RowBand& band : bands)
    text += "[" + std::to_string(band.first) + "," + std::to_string(band.end) + ")";
  return text;
}

std::string DirtyBands(const PictureState& state) {
  std::vector<RowBand> bands;
  state.DirtyBands(bands);
  return Bands(bands);
}

bool IndicesAre(const PictureState& state, const Picture& picture) {
  return state.Width() == picture.width && state.Height() == picture.height &&
         std::memcmp(state.Indices(), picture.indices.data(), picture.indices.size()) == 0;
}

TEST(WindowPictureState, FirstPictureIsDueWholeInItsColours) {
  PictureState state;
  EXPECT_FALSE(state.Have());
  EXPECT_FALSE(state.Due());
  Picture picture;
  const uint8_t registers[3][3] = {{0, 0, 0}, {63, 0, 0}, {0, 32, 1}};  // black, red, dim green
  std::memcpy(picture.dac.data(), registers, sizeof registers);
  EXPECT_EQ(TakeIn(state, picture, 14000, 500), Taken::kDue);
  EXPECT_TRUE(state.Have());
  EXPECT_TRUE(state.Due());
  EXPECT_TRUE(state.WholeDue());
  EXPECT_EQ(Bands(state.Changed()), "[0,200)");
  EXPECT_EQ(DirtyBands(state), "[0,200)");
  EXPECT_EQ(state.DueRefreshUs(), 14000u);
  EXPECT_EQ(state.ChangedUs(), 500u);
  EXPECT_TRUE(IndicesAre(state, picture));
  EXPECT_EQ(state.Colours()[0], 0xFF000000u);
  EXPECT_EQ(state.Colours()[1], 0xFFFF0000u);
  EXPECT_EQ(state.Colours()[2], 0xFF008204u);  // 32 and 1 of 63, as 130 and 4 of 255
  for (int i = 0; i < 256; ++i) EXPECT_EQ(state.Colours()[i] >> 24, 0xFFu) << "register " << i;

  state.Drawn();
  EXPECT_FALSE(state.Due());
  EXPECT_FALSE(state.WholeDue());
  EXPECT_EQ(DirtyBands(state), "");
}

// A picture after one the window shows: what changed decides what is drawn.
TEST(WindowPictureState, NextPictureDrawsItsChangedRowsOrTheWhole) {
  struct Case {
    const char* what;
    std::function<void(Picture&)> change;
    bool whole;  // taken with the window to be drawn whole (exposed, resized)
    Taken taken;
    const char* changed;  // the bands of Changed()
    bool wholeDue;        // the window is drawn whole, bars and all, not only those rows
  };
  const Case cases[] = {
      {"the same picture", [](Picture&) {}, false, Taken::kSame, "", false},
      {"two rows far apart",
       [](Picture& p) {
         p.ChangeRow(10);
         p.ChangeRow(150);
       },
       false, Taken::kDue, "[10,11)[150,151)", false},
      {"two rows near each other, joined",
       [](Picture& p) {
         p.ChangeRow(10);
         p.ChangeRow(14);
       },
       false, Taken::kDue, "[10,15)", false},
      {"the last row", [](Picture& p) { p.ChangeRow(199); }, false, Taken::kDue, "[199,200)",
       false},
      {"one colour register, the same indices", [](Picture& p) { p.dac[200] ^= 1; }, false,
       Taken::kDue, "[0,200)", false},
      {"the text screen's size",
       [](Picture& p) {
         p.width = 720;
         p.height = 400;
         p.indices.assign(720 * 400, 7);
       },
       false, Taken::kDue, "[0,400)", false},
      {"the same picture, window exposed", [](Picture&) {}, true, Taken::kDue, "", true},
      {"one row, window resized", [](Picture& p) { p.ChangeRow(42); }, true, Taken::kDue, "[42,43)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureState state;
    Picture picture;
    TakeIn(state, picture);
    state.Drawn();
    c.change(picture);
    EXPECT_EQ(TakeIn(state, picture, 28000, 9000, c.whole), c.taken);
    EXPECT_EQ(Bands(state.Changed()), c.changed);
    EXPECT_EQ(DirtyBands(state), c.changed);
    EXPECT_EQ(state.Due(), c.taken != Taken::kSame);
    EXPECT_EQ(state.WholeDue(), c.wholeDue);
    EXPECT_EQ(state.ChangedUs(), c.taken == Taken::kSame ? 0u : 9000u);
    EXPECT_TRUE(IndicesAre(state, picture));
  }
}

// The pictures of one catch-up: only the last is drawn, with every row any of them changed.
TEST(WindowPictureState, SupersededPicturesKeepTheUnionOfTheirDirtyRows) {
  PictureState state;
  Picture picture;
  TakeIn(state, picture);
  state.Drawn();

  picture.ChangeRow(5);
  EXPECT_EQ(TakeIn(state, picture, 1000, 100), Taken::kDue);
  picture.ChangeRow(100);
  EXPECT_EQ(TakeIn(state, picture, 2000, 200), Taken::kSuperseded);
  EXPECT_EQ(Bands(state.Changed()), "[100,101)");  // against the picture before it
  picture.ChangeRow(5);                            // back as the window shows it: still dirty
  picture.ChangeRow(101);
  EXPECT_EQ(TakeIn(state, picture, 3000, 300), Taken::kSuperseded);
  EXPECT_EQ(DirtyBands(state), "[5,6)[100,102)");
  EXPECT_EQ(state.DueRefreshUs(), 3000u);
  EXPECT_FALSE(state.WholeDue());

  // A picture equal to the one due changes nothing, not even the refresh it is due for.
  EXPECT_EQ(TakeIn(state, picture, 4000, 400), Taken::kSame);
  EXPECT_TRUE(state.Due());
  EXPECT_EQ(state.DueRefreshUs(), 3000u);
  EXPECT_EQ(state.ChangedUs(), 300u);

  // Other colours among them change every row; the rows after it add nothing.
  picture.dac[9] ^= 1;
  EXPECT_EQ(TakeIn(state, picture, 5000, 500), Taken::kSuperseded);
  picture.ChangeRow(7);
  EXPECT_EQ(TakeIn(state, picture, 6000, 600), Taken::kSuperseded);
  EXPECT_EQ(Bands(state.Changed()), "[7,8)");
  EXPECT_EQ(DirtyBands(state), "[0,200)");
  EXPECT_FALSE(state.WholeDue());

  // An exposed window among them has the picture drawn whole, bars and all, whatever follows.
  EXPECT_EQ(TakeIn(state, picture, 6500, 650, true), Taken::kSuperseded);
  picture.ChangeRow(8);
  EXPECT_EQ(TakeIn(state, picture, 7000, 700), Taken::kSuperseded);
  EXPECT_TRUE(state.WholeDue());

  state.Drawn();
  EXPECT_EQ(DirtyBands(state), "");
  picture.ChangeRow(50);
  EXPECT_EQ(TakeIn(state, picture, 8000, 800), Taken::kDue);
  EXPECT_EQ(DirtyBands(state), "[50,51)");
  EXPECT_FALSE(state.WholeDue());
}

// Overdue: the first picture not drawn yet has waited a refresh of the display, however many
// replaced it since.
TEST(WindowPictureState, OverdueARefreshAfterTheFirstPictureNotDrawn) {
  PictureState state;
  EXPECT_FALSE(state.Overdue(1000000, kRefreshLengthUs));
  Picture picture;
  TakeIn(state, picture, 0, 1000);
  EXPECT_FALSE(state.Overdue(1000, kRefreshLengthUs));
  EXPECT_FALSE(state.Overdue(1000 + kRefreshLengthUs - 1, kRefreshLengthUs));
  EXPECT_TRUE(state.Overdue(1000 + kRefreshLengthUs, kRefreshLengthUs));
  EXPECT_FALSE(state.Overdue(500, kRefreshLengthUs));  // a moment before it was taken

  picture.ChangeRow(3);
  EXPECT_EQ(TakeIn(state, picture, 0, 12000), Taken::kSuperseded);
  EXPECT_TRUE(state.Overdue(1000 + kRefreshLengthUs, kRefreshLengthUs));
  EXPECT_FALSE(state.Overdue(1000 + kRefreshLengthUs, 2 * kRefreshLengthUs));  // a slower display

  state.Drawn();
  EXPECT_FALSE(state.Overdue(1000000, kRefreshLengthUs));
  picture.ChangeRow(4);
  TakeIn(state, picture, 0, 50000);
  EXPECT_FALSE(state.Overdue(50000 + kRefreshLengthUs - 1, kRefreshLengthUs));
  EXPECT_TRUE(state.Overdue(50000 + kRefreshLengthUs, kRefreshLengthUs));
}

}  // namespace
