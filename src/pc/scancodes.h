// The keys of the PC keyboard and the bytes of scan code set 1 they send. Every input path (key
// scripts, the window host, the web page) names its keys as PcKey and has them turned into
// bytes by the keyboard (pc/keyboard_device.h) through these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// How a PC key announces itself in scan code set 1.
enum class KeyKind : uint8_t {
  kPlain,        // make; break = make | 80h
  kExtended,     // E0h before the make and before the break
  kPrintScreen,  // E0 2A E0 37 down, E0 B7 E0 AA up
  kPause,        // E1 1D 45 E1 9D C5 down, nothing up
};

// One key of the PC keyboard: its make code and how it is sent.
struct PcKey {
  uint8_t make = 0;  // the make code; the break code is make | 80h
  KeyKind kind = KeyKind::kPlain;
  friend bool operator==(PcKey, PcKey) = default;
};

// The keys of the PC keyboard by the names that key scripts use ("Esc", "Up", "F11", "A"). A
// key without a name of its own is named by its make code: "Scan59", or "ScanE059" behind E0h.
std::optional<PcKey> KeyByName(std::string_view name);
// The name by which KeyByName finds the key again (its make code where it has no other name;
// Print Screen and Pause always have theirs).
std::string KeyName(PcKey key);
// Every name KeyByName knows, in keyboard order, for help texts and the README.
const std::vector<std::string_view>& KeyNames();

// The bytes the keyboard sends when the key goes down, repeats while held, or comes up. A held
// Print Screen repeats its second half; Pause repeats nothing and sends nothing when released.
std::vector<uint8_t> PressBytes(PcKey key);
std::vector<uint8_t> RepeatBytes(PcKey key);
std::vector<uint8_t> ReleaseBytes(PcKey key);

}  // namespace pc
