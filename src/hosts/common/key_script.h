// Key scripts and replays: the keyboard's inputs and the closes of a run, at their moments of
// the PC's clock, as text. The headless runner plays them; the window and the page record
// every session in this form and can play a recording back.
//
// Lines: "MS down KEY", "MS up KEY", "MS byte HEX" and "MS close"; '#' starts a comment. MS is
// a time in milliseconds since the PC was switched on, whole ("1500") or to the microsecond
// ("1500.25", at most three decimals). Down and up are the key's transitions, which the
// keyboard repeats while the key is down; a byte is sent as it is, once; a close asks the
// program to end in order, as a closed window or SIGTERM does. A line "clock HH:MM:SS.CC"
// before the first timed line sets the time of day at which the PC is switched on.
//
// A script with a clock line is a recording: its writer ends every line it writes, so a last
// line without its newline was cut short (a full disk, a copy broken off) and is refused,
// whatever it says. A recording cut between two lines is a true record of the session as far
// as it goes, and plays as such; it lost its close line too, so its player gives it a close
// of its own (CloseCutRecording), else the replay would never end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard_device.h"

namespace pc {

class InputPath;
class Machine;

// The latest virtual time a script or an argument can name: a week of the PC's clock, far
// beyond any session, and yet a time the headless runner reaches in minutes when nothing
// happens on the way (the PC wakes at each of its timer's 18.2 ticks a second). Later times
// are refused.
inline constexpr uint64_t kLatestMs = 7ull * 24 * 60 * 60 * 1000;  // 604800000

// The most a script can hold. A whole session records a few kilobytes, some twenty bytes a
// line; a file beyond these bounds is no script, and is refused before it fills the memory.
inline constexpr std::size_t kLargestScriptBytes = 16u * 1024 * 1024;  // "16 MB"
inline constexpr std::size_t kLongestScriptLine = 4096;                // bytes, without its newline

// A recording without its close line ends this long after its last input.
inline constexpr uint64_t kCutRecordingMarginMs = 10'000;

struct KeyScript {
  std::vector<KeyInput> keys;            // in the order of their moments
  std::vector<uint64_t> closeAtUs;       // the moments of the close lines
  std::optional<uint32_t> startClockCs;  // from the clock line
};
// On a malformed line (a line longer than kLongestScriptLine among them) the result is empty
// and `error` names the line and the problem.
std::optional<KeyScript> ParseKeyScript(std::string_view text, std::string& error);

// A recording (a script with a clock line) without a close was cut short: its program was
// killed, or the copy stopped between two lines. It gets its close kCutRecordingMarginMs
// after its last input (after the start, when it has none), so that its replay ends there as
// a closed window ends a session, and the moment of that close is returned. A plain key
// script, which may well end without a close, and a recording with its close are left as
// they are: nothing is returned.
std::optional<uint64_t> CloseCutRecording(KeyScript& script);

// The lines of a recording, without their newline.
std::string ClockLine(uint32_t startClockCs);
std::string KeyLine(const KeyInput& input);
std::string CloseLine(uint64_t us);

// A script played to a machine: each input and each close goes along the host's input path
// (hosts/common/input_path.h) once the clock has reached its moment.
class ScriptPlayer {
 public:
  ScriptPlayer() = default;
  explicit ScriptPlayer(KeyScript script) : script_(std::move(script)) {}
  // The moment of the next input or close; kNever when there is none.
  uint64_t NextUs() const;
  // Hands over what is due at `nowUs`.
  void HandDue(InputPath& path, Machine& machine, uint64_t nowUs);

  // One at a time, for a host that sends its script's keys elsewhere first (a duel over the
  // network): the next key input and close, and taking them out.
  const KeyInput* NextKey() const {
    return nextKey_ < script_.keys.size() ? &script_.keys[nextKey_] : nullptr;
  }
  void SkipKey() { ++nextKey_; }
  uint64_t NextCloseUs() const {
    return nextClose_ < script_.closeAtUs.size() ? script_.closeAtUs[nextClose_] : kNever;
  }
  void SkipClose() { ++nextClose_; }

 private:
  KeyScript script_;
  std::size_t nextKey_ = 0;
  std::size_t nextClose_ = 0;
};

}  // namespace pc
