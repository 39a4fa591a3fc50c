#include "hosts/net/seats.h"

#include <array>

namespace pc::net {

namespace {

constexpr PcKey Plain(uint8_t make) { return {make, KeyKind::kPlain}; }
constexpr PcKey Extended(uint8_t make) { return {make, KeyKind::kExtended}; }

constexpr PcKey kA = Plain(0x1E), kD = Plain(0x20), kW = Plain(0x11), kCapsLock = Plain(0x3A);
constexpr PcKey kLeft = Extended(0x4B), kRight = Extended(0x4D), kUp = Extended(0x48),
                kDown = Extended(0x50);
constexpr PcKey kCtrl = Plain(0x1D), kRightCtrl = Extended(0x1D);
constexpr PcKey kEnter = Plain(0x1C), kKeypadEnter = Extended(0x1C);
constexpr PcKey kPageUp = Extended(0x49), kPageDown = Extended(0x51);
constexpr PcKey kSpace = Plain(0x39), kEsc = Plain(0x01), kF11 = Plain(0x57), kF12 = Plain(0x58);

// The keypad's arrows without Num Lock send the same scan codes as the arrows' block.
constexpr PcKey kKeypad4 = Plain(0x4B), kKeypad6 = Plain(0x4D), kKeypad8 = Plain(0x48),
                kKeypad2 = Plain(0x50), kKeypad9 = Plain(0x49), kKeypad3 = Plain(0x51);

constexpr std::array kShared = {kSpace, kEsc, kF11, kF12};
// The left seat's duel keys, and the keys of the options screen (the left seat's alone).
constexpr std::array kLeftFighter = {kA, kD, kW, kCapsLock};
constexpr std::array kOptionsKeys = {kLeft,        kRight,   kUp,       kDown,    kEnter,
                                     kKeypadEnter, kPageUp,  kPageDown, kKeypad4, kKeypad6,
                                     kKeypad8,     kKeypad2, kKeypad9,  kKeypad3};
constexpr std::array kRightFighter = {kLeft,      kRight,   kUp,      kCtrl,
                                      kRightCtrl, kKeypad4, kKeypad6, kKeypad8};

template <std::size_t N>
bool In(const std::array<PcKey, N>& keys, PcKey key) {
  for (const PcKey k : keys)
    if (k == key) return true;
  return false;
}

// One fighter's keys in the other set: step back, step forward, guard, strike.
struct Pair {
  PcKey from, to;
};
constexpr std::array kRightToLeft = {
    Pair{kLeft, kA}, Pair{kKeypad4, kA}, Pair{kRight, kD},       Pair{kKeypad6, kD},
    Pair{kUp, kW},   Pair{kKeypad8, kW}, Pair{kCtrl, kCapsLock}, Pair{kRightCtrl, kCapsLock}};
constexpr std::array kLeftToRight = {Pair{kA, kLeft}, Pair{kD, kRight}, Pair{kW, kUp},
                                     Pair{kCapsLock, kCtrl}};

template <std::size_t N>
std::optional<PcKey> Mapped(const std::array<Pair, N>& pairs, PcKey key) {
  for (const Pair& p : pairs)
    if (p.from == key) return p.to;
  return std::nullopt;
}

}  // namespace

std::optional<PcKey> KeyForSeat(Seat seat, Screen screen, PcKey key) {
  if (In(kShared, key)) return key;
  if (seat == Seat::kLeft) {
    if (In(kLeftFighter, key)) return key;
    if (screen != Screen::kDuel && In(kOptionsKeys, key)) return key;
    if (screen == Screen::kDuel) return Mapped(kRightToLeft, key);
    return std::nullopt;
  }
  // The options screen is the left seat's alone: the right seat's arrows would move it.
  if (screen == Screen::kOptions) return std::nullopt;
  if (In(kRightFighter, key)) return key;
  return Mapped(kLeftToRight, key);
}

bool AllowedForSeat(Seat seat, PcKey key) {
  if (In(kShared, key)) return true;
  if (seat == Seat::kLeft) return In(kLeftFighter, key) || In(kOptionsKeys, key);
  return In(kRightFighter, key);
}

}  // namespace pc::net
