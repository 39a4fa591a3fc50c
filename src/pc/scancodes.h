// Scan code set 1: the bytes a PC keyboard sends. Every input path (key scripts, the window
// host, the web page) turns its keys into bytes through these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pc {

struct KeyCode {
  uint8_t make;   // the make code; the break code is make | 80h
  bool extended;  // sent behind an E0h prefix
};

// The keys of the PC keyboard by the names that key scripts use ("Esc", "Up", "F11", "A").
std::optional<KeyCode> KeyByName(std::string_view name);
// Every name KeyByName knows, in keyboard order, for help texts and the README.
const std::vector<std::string_view>& KeyNames();

// The bytes of one press or release: E0h first for an extended key.
std::vector<uint8_t> MakeBytes(KeyCode key);
std::vector<uint8_t> BreakBytes(KeyCode key);

}  // namespace pc
