/*
 * Replays a scripted duel and writes one line with both fighters' state per frame. ParseScript
 * reads and checks the whole input first, so a faulty script ends with a message before any frame
 * is played. RunTrace then sets up the fighters, installs either the seed or a ScriptRandom over
 * the script's values as the random source, and feeds each frame's commands to AdvanceDuel. A
 * fault in the random list is kept in ScriptRandom and looked up after each frame.
 */
#include "apps/duelsim/trace.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/duelsim/words.h"
#include "cli/command_line.h"
#include "duel/fight_screen.h"
#include "duel/records.h"
#include "platform/runtime.h"

namespace duelsim {
namespace {

// A faulty script: the message names the line or the draw.
struct ScriptError {
  std::string message;
};

struct FrameLine {
  int line;
  uint32_t count;
  std::array<std::optional<uint8_t>, 3> commands;  // empty: "-", from ChooseCommand
};

// Slots 1 and 2 of the arrays belong to the two players; slot 0 is unused. Lines count from 1, so
// a line number of 0 means that no such line has been seen.
struct Script {
  std::array<std::optional<PlayerSettings>, 3> players;
  std::array<int, 3> playerLines{};
  std::vector<uint16_t> randomValues;
  int randomLine = 0;  // the first random line
  std::optional<uint64_t> seed;
  int seedLine = 0;
  std::vector<FrameLine> frames;
};

// Being [[noreturn]], it lets CommandWord end in a call to it without a return value.
[[noreturn]] void Fail(int line, const std::string& what) {
  throw ScriptError{"line " + std::to_string(line) + ": " + what};
}

template <class T>
T Number(int line, std::string_view word, T lowest, T highest, std::string_view what) {
  const std::optional<T> value = cli::Number<T>(word, lowest, highest);
  if (!value) {
    Fail(line, std::string(what) + " must be a number from " + std::to_string(lowest) + " to " +
                   std::to_string(highest) + ", not " + cli::Quoted(word));
  }
  return *value;
}

void ParsePlayer(Script& script, int line, const std::vector<std::string_view>& w) {
  // The 14 words are "player", its number and six pairs of key and value, so w[k + 1] below always
  // exists.
  if (w.size() != 14) {
    Fail(line,
         "a player line reads 'player N look L control human|computer lives L attack A "
         "defence D approach P'");
  }
  const int index = Number<int>(line, w[1], 1, 2, "the player");
  if (script.players[index]) {
    Fail(line, "player " + std::to_string(index) + " was already given on line " +
                   std::to_string(script.playerLines[index]));
  }
  std::array<std::optional<int>, 6> fields;  // look, control, lives, attack, defence, approach
  constexpr std::array<std::string_view, 6> kKeys = {"look",   "control", "lives",
                                                     "attack", "defence", "approach"};
  for (std::size_t k = 2; k < w.size(); k += 2) {
    std::size_t key = 0;
    while (key < kKeys.size() && kKeys[key] != w[k]) ++key;
    if (key == kKeys.size()) Fail(line, "unknown word " + cli::Quoted(w[k]));
    // Keys may come in any order. Six pairs without an unknown or repeated key must fill all six
    // fields, which is why `byte` can read them without a test.
    if (fields[key]) Fail(line, cli::Quoted(w[k]) + " is given twice");
    const std::string_view value = w[k + 1];
    if (key == 0) {
      fields[key] = Number<int>(line, value, 1, kCharacterCount, "look");
    } else if (key == 1) {
      if (value == "human") {
        fields[key] = ctlHuman;
      } else if (value == "computer") {
        fields[key] = ctlComputer;
      } else {
        Fail(line, "control must be 'human' or 'computer', not " + cli::Quoted(value));
      }
    } else {
      fields[key] = Number<int>(line, value, 0, 255, kKeys[key]);
    }
  }
  const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(*fields[k]); };
  script.players[index] = PlayerSettings{byte(0), byte(1), byte(2), byte(3), byte(4), byte(5)};
  script.playerLines[index] = line;
}

std::optional<uint8_t> CommandWord(int line, std::string_view word) {
  if (word == "-") return std::nullopt;
  if (const std::optional<uint8_t> command = CommandFromWord(word)) return command;
  Fail(line, "unknown command word " + cli::Quoted(word));
}

// A trace script is a few hundred bytes ('repeat' lines stand for long runs of frames): an
// input beyond these bounds is no script, and is refused before it fills the memory.
constexpr std::size_t kLongestLine = 4096;                 // bytes, without the newline
constexpr std::size_t kLargestScript = 16u * 1024 * 1024;  // "16 MB"

// Reads line `line` of the script into `text`, without its newline; false at the end of the
// input. A line or a script beyond the bounds and a failed read are refused, so that a
// script is never run as far as it was read.
bool ReadLine(std::istream& in, int line, std::string& text, std::size_t& bytesRead) {
  // The extra byte is for the null that getline adds, so a line of exactly 4096 bytes still
  // passes.
  std::array<char, kLongestLine + 1> buffer;
  // getline stores at most kLongestLine bytes; a longer line stops it with failbit set and
  // its newline still unread.
  in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  // The count includes the newline: "abc" gives 4 with one, and 3 at the end of an input without
  // one.
  const std::size_t taken = static_cast<std::size_t>(in.gcount());
  // The standard input, read through C's stdio, tells a failed read only by ferror.
  if (in.bad() || (in.rdbuf() == std::cin.rdbuf() && std::ferror(stdin)))
    throw ScriptError{"cannot read the script: the reading failed at line " + std::to_string(line)};
  // getline also sets failbit when nothing was left to read, but then together with eofbit; the
  // test for eof keeps the two cases apart.
  if (in.fail() && !in.eof())
    throw ScriptError{"line " + std::to_string(line) + " is longer than " +
                      std::to_string(kLongestLine) + " bytes, more than any line of a script"};
  if (taken == 0 && in.eof()) return false;
  bytesRead += taken;
  if (bytesRead > kLargestScript)
    throw ScriptError{"the script is larger than " + std::to_string(kLargestScript >> 20) +
                      " MB, more than any trace script"};
  // The newline was taken and counted unless the input ended without one.
  text.assign(buffer.data(), in.eof() ? taken : taken - 1);
  return true;
}

Script ParseScript(std::istream& in) {
  Script script;
  std::string text;
  std::size_t bytesRead = 0;
  int line = 0;
  // `line + 1` is the number of the line being read, for ReadLine's messages; `line` itself moves
  // on only after a successful read.
  while (ReadLine(in, line + 1, text, bytesRead)) {
    ++line;
    std::string_view content = text;
    if (const std::size_t hash = content.find('#'); hash != std::string_view::npos)
      content = content.substr(0, hash);
    // The words are views into `text`, which the next read overwrites, so what the script keeps is
    // converted to values within this pass of the loop.
    const std::vector<std::string_view> w = cli::Words(content);
    if (w.empty()) continue;
    const std::string_view kind = w[0];
    if (kind == "player") {
      ParsePlayer(script, line, w);
    } else if (kind == "random") {
      // Several random lines add up to one list in the order read, but a script has either such a
      // list or a seed. This check and the one under "seed" refuse the mixture in both orders.
      if (script.seed)
        Fail(line,
             "random values cannot follow the seed of line " + std::to_string(script.seedLine));
      if (w.size() < 2) Fail(line, "a random line needs at least one value");
      for (std::size_t i = 1; i < w.size(); ++i)
        script.randomValues.push_back(Number<uint16_t>(line, w[i], 0, 65535, "a random value"));
      if (script.randomLine == 0) script.randomLine = line;
    } else if (kind == "seed") {
      if (script.randomLine != 0)
        Fail(line,
             "a seed cannot follow the random values of line " + std::to_string(script.randomLine));
      if (script.seed)
        Fail(line, "the seed was already given on line " + std::to_string(script.seedLine));
      if (w.size() != 2) Fail(line, "a seed line reads 'seed N'");
      script.seed = Number<uint64_t>(line, w[1], 0, UINT64_MAX, "the seed");
      script.seedLine = line;
    } else if (kind == "frame" || kind == "repeat") {
      const bool repeat = kind == "repeat";
      // Index of the first command: "frame C1 C2" has 3 words with commands from w[1], "repeat N
      // C1 C2" has 4 with commands from w[2].
      const std::size_t first = repeat ? 2 : 1;
      if (w.size() != first + 2) {
        Fail(line, repeat ? "a repeat line reads 'repeat N command1 command2'"
                          : "a frame line reads 'frame command1 command2'");
      }
      FrameLine frame{line, 1, {}};
      if (repeat) frame.count = Number<uint32_t>(line, w[1], 1, 100000000, "the repeat count");
      frame.commands[1] = CommandWord(line, w[first]);
      frame.commands[2] = CommandWord(line, w[first + 1]);
      script.frames.push_back(frame);
    } else {
      Fail(line, "unknown word " + cli::Quoted(kind));
    }
  }
  const int endLine = line + 1;
  for (int p = 1; p <= 2; ++p) {
    if (!script.players[p]) {
      Fail(script.frames.empty() ? endLine : script.frames.front().line,
           "no 'player " + std::to_string(p) + "' line in the script");
    }
  }
  // Has to follow the check above, which makes sure that both players' settings are there to be
  // read.
  for (const FrameLine& frame : script.frames) {
    for (int i = 1; i <= 2; ++i) {
      if (!frame.commands[i] && script.players[i]->control == ctlHuman)
        Fail(frame.line,
             "'-' stands for a computer fighter, but fighter " + std::to_string(i) + " is human");
    }
  }
  return script;
}

// The script's random list as the game's random source. A fault is remembered and shown
// after the frame in which it happened; the draw itself then answers 0.
class ScriptRandom : public RandomScript {
 public:
  // Keeps a reference, so the list must outlive this object.
  explicit ScriptRandom(const std::vector<uint16_t>& values) : values_(values) {}
  uint16_t Next(uint16_t bound) override {
    ++draws_;
    // The first fault stays the one reported; later draws answer 0 and take nothing more from the
    // list.
    if (error_) return 0;
    if (next_ >= values_.size()) {
      error_ = "draw " + std::to_string(draws_) + ": the random list has run out after " +
               std::to_string(values_.size()) + " values";
      return 0;
    }
    const uint16_t value = values_[next_++];
    // A draw must lie in 0 to bound - 1: with a bound of 6, 5 is returned and 6 is a fault.
    if (value >= bound) {
      error_ = "draw " + std::to_string(draws_) + ": random value " + std::to_string(value) +
               " is not below " + std::to_string(bound);
      return 0;
    }
    return value;
  }
  const std::optional<std::string>& Error() const { return error_; }

 private:
  const std::vector<uint16_t>& values_;
  std::size_t next_ = 0;
  uint64_t draws_ = 0;
  std::optional<std::string> error_;
};

void WriteFighter(std::string& out, uint8_t command, const Fighter& f) {
  out += CommandName(command);
  out += ' ';
  out += std::to_string(f.x);
  out += ' ';
  out += StateName(f.state);
  out += ' ';
  out += std::to_string(f.frame);
  out += ' ';
  out += std::to_string(f.lives);
}

}  // namespace

int RunTrace(std::istream& in, std::ostream& out, std::ostream& err) {
  Script script;
  try {
    script = ParseScript(in);
  } catch (const ScriptError& e) {
    err << "duelsim trace: " << cli::Printable(e.message) << "\n";  // one line, whatever the bytes
    return 2;
  }

  StartRunTime();
  // The same order as in PlayDuel: settings first, then SetUpFighters, then the random source.
  Players[1] = *script.players[1];
  Players[2] = *script.players[2];
  SetUpFighters();
  ScriptRandom random(script.randomValues);
  // Without a seed the script's list is used even if it is empty; the first draw then ends the
  // trace with a fault.
  if (script.seed) {
    SeedRandom(*script.seed);
  } else {
    SetRandomScript(&random);
  }

  int status = 0;
  uint64_t frameNumber = 0;
  std::string line;
  std::array<uint8_t, 3> commands = {cmdNone, cmdNone, cmdNone};
  // Unlike PlayDuel, this does not stop when a fighter lies dead: it plays as many frames as the
  // script asks for.
  for (const FrameLine& frame : script.frames) {
    for (uint32_t n = 0; n < frame.count && status == 0; ++n) {
      // Set again for every frame, because the same array goes to AdvanceDuel and is then written
      // to the trace. A "-" goes in as cmdNone.
      for (int i = 1; i <= 2; ++i) commands[i] = frame.commands[i].value_or(cmdNone);
      AdvanceDuel(commands);
      // Looked up before the frame is counted or written, so a frame played on a substitute 0 does
      // not reach the output; hence `frameNumber + 1` in the message. With a seed no fault can
      // arise, as `random` is not installed.
      if (random.Error()) {
        // The frames already written go out first, so that they stand before the message if both
        // streams end in the same place.
        out.flush();
        err << "duelsim trace: " << *random.Error() << " (frame " << frameNumber + 1
            << ", script line " << frame.line << ")\n";
        status = 2;
        break;
      }
      // Numbers run on across script lines: a "frame" line followed by a "repeat 3" line gives
      // frame 1 and frames 2 to 4.
      ++frameNumber;
      line = std::to_string(frameNumber);
      for (int i = 1; i <= 2; ++i) {
        line += ' ';
        WriteFighter(line, commands[i], Fighters[i]);
      }
      line += '\n';
      out << line;
    }
    if (status != 0) break;
  }
  // The random source may point at the local `random`, so it is taken out before that object is
  // destroyed.
  SetRandomScript(nullptr);
  out.flush();
  return status;
}

}  // namespace duelsim
