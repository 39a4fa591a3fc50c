#include "hosts/net/seats.h"

#include <algorithm>
#include <string_view>

namespace pc::net {

namespace {

template <typename Codes>
bool Has(const Codes& codes, uint8_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The PC keys that send `key`'s scan code as a key of their own (a name of their own: not
// Print Screen, Pause or a code no key sends): the key itself where it is one.
bool IsKeyOf(PcKey key) {
  if (key.kind != KeyKind::kPlain && key.kind != KeyKind::kExtended) return false;
  return KeyName(key).rfind("Scan", 0) != 0;
}

// The key a fighter's code is sent as when a seat's other key set stands for it: the grey
// cursor block for the keypad's codes (47h to 53h, which the arrows send behind E0h), else
// the plain key.
PcKey KeyOfCode(uint8_t code) {
  const PcKey extended{code, KeyKind::kExtended};
  if (code >= 0x47 && code <= 0x53 && IsKeyOf(extended)) return extended;
  return PcKey{code, KeyKind::kPlain};
}

// The same move of the other fighter's set in this one: step left, step right, guard, strike.
std::optional<uint8_t> Mapped(const std::array<uint8_t, 4>& from, const std::array<uint8_t, 4>& to,
                              uint8_t code) {
  for (std::size_t i = 0; i < from.size(); ++i)
    if (from[i] == code) return to[i];
  return std::nullopt;
}

}  // namespace

SeatKeys::SeatKeys(const GameKeys& keys) : codes_(keys) {}

std::optional<PcKey> SeatKeys::ForSeat(Seat seat, Screen screen, PcKey key) const {
  if (!IsKeyOf(key)) return std::nullopt;
  const uint8_t code = key.make;
  if (Has(codes_.shared, code)) return key;
  const auto& own = seat == Seat::kLeft ? codes_.leftFighter : codes_.rightFighter;
  const auto& other = seat == Seat::kLeft ? codes_.rightFighter : codes_.leftFighter;
  if (seat == Seat::kLeft) {
    if (Has(own, code)) return key;
    if (screen != Screen::kDuel && Has(codes_.options, code)) return key;
    if (screen != Screen::kDuel) return std::nullopt;
  } else {
    // The options screen is the left seat's alone: the right seat's arrows would move it.
    if (screen == Screen::kOptions) return std::nullopt;
    if (Has(own, code)) return key;
  }
  const std::optional<uint8_t> mapped = Mapped(other, own, code);
  if (!mapped) return std::nullopt;
  return KeyOfCode(*mapped);
}

bool SeatKeys::Allowed(Seat seat, PcKey key) const {
  if (!IsKeyOf(key)) return false;
  const uint8_t code = key.make;
  if (Has(codes_.shared, code)) return true;
  if (seat == Seat::kLeft) return Has(codes_.leftFighter, code) || Has(codes_.options, code);
  return Has(codes_.rightFighter, code);
}

}  // namespace pc::net
