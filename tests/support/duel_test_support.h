// Shared helpers of the duel tests: a fixture that starts from zeroed globals with two fresh
// fighters and a fixed list of random results.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "duel/contact.h"
#include "duel/fighter.h"
#include "duel/opponent.h"
#include "duel/records.h"
#include "platform/runtime.h"

namespace duel_test {

// Gives the listed results in order and remembers the bound of every draw. When the list is
// used up it keeps answering 0 and counts the overrun, so a test sees a draw it did not expect.
class ListedRandom : public RandomScript {
 public:
  ListedRandom() = default;
  ListedRandom(std::initializer_list<uint16_t> values) : values_(values) {}
  explicit ListedRandom(std::vector<uint16_t> values) : values_(std::move(values)) {}

  uint16_t Next(uint16_t bound) override {
    bounds.push_back(bound);
    if (next_ < values_.size()) return values_[next_++];
    ++overrun;
    return 0;
  }
  std::size_t Draws() const { return bounds.size(); }

  std::vector<uint16_t> bounds;
  int overrun = 0;

 private:
  std::vector<uint16_t> values_;
  std::size_t next_ = 0;
};

inline bool SameFighter(const Fighter& a, const Fighter& b) {
  return a.x == b.x && a.y == b.y && a.facingRight == b.facingRight && a.state == b.state &&
         a.frame == b.frame && a.character == b.character && a.player == b.player &&
         a.opponent == b.opponent && a.control == b.control && a.attack == b.attack &&
         a.defence == b.defence && a.approach == b.approach && a.lives == b.lives;
}

// Two human fighters at their start positions, character 1, five lives.
class DuelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartRunTime();
    Players[1] = PlayerSettings{1, ctlHuman, 5, 0, 0, 0};
    Players[2] = PlayerSettings{1, ctlHuman, 5, 0, 0, 0};
    SetUpFighters();
  }
  void TearDown() override { SetRandomScript(nullptr); }

  static Fighter& F1() { return Fighters[1]; }
  static Fighter& F2() { return Fighters[2]; }

  // Places the fighters so that FighterGap() is `gap`, fighter 1 at x1.
  static void PlaceAtGap(int16_t gap, int16_t x1 = 100) {
    Fighters[1].x = x1;
    Fighters[2].x = static_cast<int16_t>(gap + x1 - 40);
  }
  static void Put(Fighter& f, uint8_t state, uint8_t frame) {
    f.state = state;
    f.frame = frame;
  }
  // The sheet cell the fighter shows; 255 for a frame 0, which no fighter shows between frames.
  static uint8_t Cell(const Fighter& f) {
    if (f.frame == 0 || f.state >= kStateCount) return 255;
    return CharacterOf(f).frameCells[f.state][f.frame - 1];
  }
};

}  // namespace duel_test
