// Duels without a screen, for duelsim's tournament and its benchmark: a whole
// computer-against-computer duel on the fight screen's rules (AdvanceDuel), the seeds of a
// tournament's duels and the settings drawn for a rating word. The worker processes that play
// a tournament's duels are in workers.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "duel/fight_screen.h"
#include "duel/records.h"
#include "options/rating.h"
#include "platform/runtime.h"

namespace duelsim {

enum DuelOutcome : uint8_t { outLeftWins, outRightWins, outDraw, outNoResult };

struct DuelResult {
  uint32_t frames;  // frames played until a fighter lay dead, or the frame limit
  uint8_t outcome;  // DuelOutcome
};

// Plays one duel between two computer fighters from the given settings and seed, until a
// fighter lies dead or `maxFrames` frames have passed.
inline DuelResult PlayDuel(const PlayerSettings& left, const PlayerSettings& right, uint64_t seed,
                           uint32_t maxFrames) {
  Players[1] = left;
  Players[2] = right;
  Players[1].control = ctlComputer;
  Players[2].control = ctlComputer;
  SetUpFighters();
  SeedRandom(seed);
  std::array<uint8_t, 3> commands = {cmdNone, cmdNone, cmdNone};
  for (uint32_t frame = 1; frame <= maxFrames; ++frame) {
    AdvanceDuel(commands);
    const bool dead1 = LiesDead(Fighters[1]);
    const bool dead2 = LiesDead(Fighters[2]);
    if (dead1 || dead2) {
      const uint8_t outcome = dead1 && dead2 ? outDraw : dead2 ? outLeftWins : outRightWins;
      return DuelResult{frame, outcome};
    }
  }
  return DuelResult{maxFrames, outNoResult};
}

// ---- Seeds ---------------------------------------------------------------------------------

// splitmix64's finaliser: spreads every bit of the input over the output.
constexpr uint64_t Mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The seed of one duel of a tournament, from the tournament's seed, the pairing and the duel's
// number within the pairing: the same duel gets the same seed in every run and every worker.
constexpr uint64_t DuelSeed(uint64_t seed, uint64_t pairing, uint64_t duel) {
  return Mix(Mix(Mix(seed) ^ pairing) ^ (duel * 0xD1B54A32D192ED03ull));
}

// A small generator for the tournament's own choices (the settings drawn for a rating word),
// apart from the game's random source.
struct SettingsRandom {
  uint64_t state;
  uint64_t Next() { return Mix(state++); }
  uint8_t Percent() {  // 0 to 100, uniform by rejection
    for (;;) {
      const uint64_t r = Next() >> 57;  // 0 to 127
      if (r <= 100) return static_cast<uint8_t>(r);
    }
  }
};

// Settings whose rating is RatingWords[word], uniformly among all such settings.
inline PlayerSettings SettingsForWord(int word, SettingsRandom& random, uint8_t lives) {
  const std::string_view wanted = RatingWords[static_cast<std::size_t>(word)];
  for (;;) {
    const uint8_t attack = random.Percent();
    const uint8_t defence = random.Percent();
    const uint8_t approach = random.Percent();
    if (RatingText(attack, defence, approach) == wanted)
      return PlayerSettings{1, ctlComputer, lives, attack, defence, approach};
  }
}

}  // namespace duelsim
