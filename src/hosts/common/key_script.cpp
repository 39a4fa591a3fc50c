/*
 * Reads and writes the text form of a session and plays it back. ParseKeyScript sorts lines into a
 * list of key inputs and a list of closes, both in order of time, and ScriptPlayer walks each list
 * with its own index. ClockLine, KeyLine and CloseLine write the forms that the parser accepts, so
 * a recording can serve as a script. The first bad line ends parsing with an error that gives its
 * number.
 */
#include "hosts/common/key_script.h"

#include <algorithm>
#include <cstdio>

#include "cli/command_line.h"
#include "hosts/common/input_path.h"
#include "pc/machine.h"
#include "pc/scancodes.h"

namespace pc {

namespace {

// "MS" or "MS.D", "MS.DD", "MS.DDD", in microseconds.
std::optional<uint64_t> TimeUs(std::string_view word) {
  std::string_view whole = word, fraction;
  if (const std::size_t dot = word.find('.'); dot != std::string_view::npos) {
    whole = word.substr(0, dot);
    fraction = word.substr(dot + 1);
    // A dot needs one to three digits after it, since a fourth would be finer than a microsecond.
    if (fraction.empty() || fraction.size() > 3) return std::nullopt;
  }
  const std::optional<uint64_t> ms = cli::Number<uint64_t>(whole, 0, kLatestMs);
  if (!ms) return std::nullopt;
  uint64_t us = *ms * 1000;
  if (!fraction.empty()) {
    const std::optional<uint32_t> digits = cli::Number<uint32_t>(fraction);
    if (!digits) return std::nullopt;
    uint32_t scaled = *digits;
    // Pads the fraction to three digits: "12.5" becomes 500 and gives 12500 us, while "12.05"
    // becomes 50 and gives 12050 us.
    for (std::size_t i = fraction.size(); i < 3; ++i) scaled *= 10;
    us += scaled;
    // The whole part alone may equal the limit, so the fraction can still push the time past it.
    if (us > kLatestMs * 1000) return std::nullopt;
  }
  return us;
}

// Microseconds are kept so that TimeUs reads back the same value: 12000 gives "12" and 12050 gives
// "12.050".
std::string TimeText(uint64_t us) {
  char text[32];
  if (us % 1000 == 0) {
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(us / 1000));
  } else {
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(us / 1000),
                  static_cast<unsigned long long>(us % 1000));
  }
  return text;
}

}  // namespace

std::optional<KeyScript> ParseKeyScript(std::string_view text, std::string& error) {
  KeyScript script;
  uint64_t lastUs = 0;
  bool timed = false;  // a timed line has been read
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  // The <= lets empty text, or text ending in a newline, yield one last empty line, which leaves
  // the loop through the break below.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool ended = end != std::string_view::npos;
    if (!ended) end = text.size();
    std::string_view line = text.substr(start, end - start);
    ++lineNumber;
    start = end + 1;
    // Sets the message and returns the empty result in one step; on success the caller's error
    // string is left untouched.
    auto fail = [&](const std::string& why) {
      error = "key script line " + std::to_string(lineNumber) + ": " + why;
      return std::nullopt;
    };
    // Measured before the comment is stripped, so a long comment counts too.
    if (line.size() > kLongestScriptLine)
      return fail("longer than " + std::to_string(kLongestScriptLine) +
                  " bytes, more than any line of a key script");
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    const auto words = cli::Words(line);
    if (words.empty()) {
      if (!ended) break;
      continue;
    }
    // A clock line marks the text as a recording, whose last line must end in a newline. A cut
    // line could still parse with a wrong value, such as "byte 1" left from "byte 1C". Scripts
    // without a clock line may omit the final newline.
    if (!ended && script.startClockCs)
      return fail("cut short: the recording ends inside this line");
    if (words[0] == "clock") {
      if (words.size() != 2 || !cli::ClockCs(words[1])) return fail("expected 'clock HH:MM:SS.CC'");
      if (timed || script.startClockCs)
        return fail("the clock line must come once, before the first timed line");
      script.startClockCs = *cli::ClockCs(words[1]);
      // The test above cannot catch this line, because startClockCs was not yet set when it ran.
      if (!ended) return fail("cut short: the recording ends inside this line");
      continue;
    }
    const bool close = words.size() >= 2 && words[1] == "close";
    if (close && words.size() != 2) return fail("expected 'MS close' with nothing after it");
    if (words.size() != 3 && !close)
      return fail("expected 'MS down KEY', 'MS up KEY', 'MS byte HEX' or 'MS close'");
    const std::optional<uint64_t> time = TimeUs(words[0]);
    if (!time)
      return fail(cli::Quoted(words[0]) + " is not a time in ms from 0 to " +
                  std::to_string(kLatestMs) + " (at most three decimals)");
    const uint64_t us = *time;
    // Equal times are allowed and keep their order in the file. ScriptPlayer relies on times that
    // never go back.
    if (us < lastUs)
      return fail("time " + std::string(words[0]) + " is earlier than the line before");
    lastUs = us;
    timed = true;
    if (close) {
      script.closeAtUs.push_back(us);
    } else if (words[1] == "down" || words[1] == "up") {
      const auto key = KeyByName(words[2]);
      if (!key) return fail("unknown key " + cli::Quoted(words[2]));
      script.keys.push_back(words[1] == "down" ? KeyInput::Press(us, *key)
                                               : KeyInput::Release(us, *key));
    } else if (words[1] == "byte") {
      std::string_view hex = words[2];
      // "0x1C" and "1C" both give 28; the prefix is removed only when something follows it.
      if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
      const std::optional<uint8_t> value = cli::Number<uint8_t>(hex, 16);
      if (!value) return fail(cli::Quoted(words[2]) + " is not a byte in hex");
      script.keys.push_back(KeyInput::Byte(us, *value));
    } else {
      return fail("unknown action " + cli::Quoted(words[1]) + " (down, up, byte or close)");
    }
    if (!ended) break;
  }
  return script;
}

// Gives a recording without a close one that lies a margin after its last key, or after time 0 if
// it has no keys. A script that has no clock line or already has a close is left unchanged, and
// the result is then empty.
std::optional<uint64_t> CloseCutRecording(KeyScript& script) {
  if (!script.startClockCs || !script.closeAtUs.empty()) return std::nullopt;
  const uint64_t lastUs = script.keys.empty() ? 0 : script.keys.back().us;
  const uint64_t closeUs = lastUs + kCutRecordingMarginMs * 1000;
  script.closeAtUs.push_back(closeUs);
  return closeUs;
}

std::string ClockLine(uint32_t startClockCs) {
  char text[32];
  // A day has 8640000 hundredths, and later values wrap round to midnight. For example, 4530125
  // gives "clock 12:35:01.25".
  const uint32_t cs = startClockCs % (24 * 360000);
  std::snprintf(text, sizeof text, "clock %02u:%02u:%02u.%02u", cs / 360000, cs / 6000 % 60,
                cs / 100 % 60, cs % 100);
  return text;
}

std::string KeyLine(const KeyInput& input) {
  std::string line = TimeText(input.us);
  switch (input.kind) {
    case KeyInput::Kind::kPress:
      return line + " down " + KeyName(input.key);
    case KeyInput::Kind::kRelease:
      return line + " up " + KeyName(input.key);
    case KeyInput::Kind::kByte: {
      char hex[16];
      std::snprintf(hex, sizeof hex, " byte %02X", input.byte);
      return line + hex;
    }
  }
  return line;
}

std::string CloseLine(uint64_t us) { return TimeText(us) + " close"; }

// The earlier of the next key and the next close, or kNever once both lists are used up.
uint64_t ScriptPlayer::NextUs() const {
  uint64_t next = kNever;
  if (nextKey_ < script_.keys.size()) next = script_.keys[nextKey_].us;
  if (nextClose_ < script_.closeAtUs.size()) next = std::min(next, script_.closeAtUs[nextClose_]);
  return next;
}

// Each entry is handed over with its own scripted time, not nowUs, so a late call does not shift
// the recording. Keys go before closes, so at equal times the key is taken first. Calling this at
// each NextUs keeps the two lists in step by time.
void ScriptPlayer::HandDue(InputPath& path, Machine& machine, uint64_t nowUs) {
  while (nextKey_ < script_.keys.size() && script_.keys[nextKey_].us <= nowUs)
    path.Hand(machine, script_.keys[nextKey_++]);
  while (nextClose_ < script_.closeAtUs.size() && script_.closeAtUs[nextClose_] <= nowUs)
    path.Close(machine, script_.closeAtUs[nextClose_++]);
}

}  // namespace pc
