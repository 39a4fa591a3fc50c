/*
 * Runs the machine on a simulated clock, feeding it scheduled key bytes and saving the pictures it
 * shows. WaitUntil moves nowUs_ in jumps, and PollInput then passes on the bytes that are due.
 * Present and PresentText keep the latest picture, from which CaptureUpTo serves the requested
 * times; Finish comes last to write those still due. The indexes nextKey_ and nextCapture_ only
 * move forward, so both lists have to be in time order.
 */
#include "pc/headless/headless_host.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "pc/picture_file.h"
#include "pc/scancodes.h"

namespace pc {

namespace {

// The words are views into the line, so the script text must outlive them. Counting a carriage
// return as space lets files with CRLF line ends through.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

template <class T>
bool ParseNumber(std::string_view word, T& value, int base = 10) {
  if (word.empty()) return false;
  const char* end = word.data() + word.size();
  auto [ptr, ec] = std::from_chars(word.data(), end, value, base);
  return ec == std::errc() && ptr == end;
}

}  // namespace

std::optional<std::vector<ScheduledByte>> ParseKeyScript(std::string_view text,
                                                         std::string& error) {
  std::vector<ScheduledByte> bytes;
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    ++lineNumber;
    start = end + 1;
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    const auto words = Words(line);
    if (words.empty()) {
      if (end == text.size()) break;
      continue;
    }
    // lineNumber also counts blank and comment lines, so it matches what an editor shows.
    auto fail = [&](const std::string& why) {
      error = "key script line " + std::to_string(lineNumber) + ": " + why;
      return std::nullopt;
    };
    if (words.size() != 3) return fail("expected 'MS down KEY', 'MS up KEY' or 'MS byte HEX'");
    uint64_t ms = 0;
    if (!ParseNumber(words[0], ms) || ms > kLatestMs)
      return fail("'" + std::string(words[0]) + "' is not a time in ms from 0 to " +
                  std::to_string(kLatestMs));
    // Equal times are allowed. A step back is refused, since PollInput stops at the first byte not
    // yet due and would hold up an earlier one behind it.
    if (!bytes.empty() && ms < bytes.back().ms)
      return fail("time " + std::to_string(ms) + " is earlier than the line before");
    if (words[1] == "down" || words[1] == "up") {
      const auto key = KeyByName(words[2]);
      if (!key) return fail("unknown key '" + std::string(words[2]) + "'");
      for (uint8_t b : words[1] == "down" ? MakeBytes(*key) : BreakBytes(*key))
        bytes.push_back({ms, b});
    } else if (words[1] == "byte") {
      unsigned value = 0;
      std::string_view hex = words[2];
      // from_chars takes no 0x prefix in base 16. A bare "0x" keeps it and fails, as the x is left
      // over.
      if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
      if (!ParseNumber(hex, value, 16) || value > 0xFF)
        return fail("'" + std::string(words[2]) + "' is not a byte in hex");
      bytes.push_back({ms, static_cast<uint8_t>(value)});
    } else {
      return fail("unknown action '" + std::string(words[1]) + "' (down, up or byte)");
    }
    if (end == text.size()) break;
  }
  return bytes;
}

HeadlessHost::HeadlessHost(HeadlessOptions options) : options_(std::move(options)) {
  std::sort(options_.captureAtMs.begin(), options_.captureAtMs.end());
  if (options_.frameLog) frameLog_ = std::fopen(options_.frameLog->c_str(), "w");
}

HeadlessHost::~HeadlessHost() {
  if (frameLog_ != nullptr) std::fclose(frameLog_);
}

void HeadlessHost::PollInput(Machine& machine) {
  while (nextKey_ < options_.keys.size() && options_.keys[nextKey_].ms * 1000 <= nowUs_)
    machine.Keyboard().Enqueue(options_.keys[nextKey_++].byte);
}

void HeadlessHost::WaitUntil(uint64_t deadlineUs, Machine& machine) {
  uint64_t target = std::max(deadlineUs, nowUs_);
  // Stopping at the next key lets its byte arrive on time: with the clock at 1000000, a deadline
  // of 1054925 and a key at 1020 ms, the target is 1020000. An overdue key or deadline never moves
  // the clock back.
  if (nextKey_ < options_.keys.size())
    target = std::min(target, std::max(nowUs_, options_.keys[nextKey_].ms * 1000));
  // Passing the limit stops the run, reaching it exactly does not. The clock is set to the limit
  // and earlier captures are written before HostStop carries status 124 up to Machine::RunProgram.
  if (options_.untilMs && target > *options_.untilMs * 1000) {
    nowUs_ = *options_.untilMs * 1000;
    CaptureUpTo(nowUs_);
    throw HostStop{124};
  }
  nowUs_ = target;
  PollInput(machine);
}

// The picture shown now, as tMS.png (mode 13h) or textMS.png (text mode).
void HeadlessHost::WriteCapture(uint64_t ms) {
  char name[32];
  std::snprintf(name, sizeof name, showsText_ ? "text%08llu.png" : "t%08llu.png",
                static_cast<unsigned long long>(ms));
  if (showsText_) {
    WritePng(*options_.captureDir / name, *text_, kTextPictureWidth, kTextPictureHeight, textDac_);
  } else {
    WritePng(*options_.captureDir / name, screen_, dac_);
  }
}

void HeadlessHost::CaptureUpTo(uint64_t us) {
  if (!options_.captureDir || options_.captureAtMs.empty()) return;
  // nextCapture_ stays put here, so times before the first picture wait for a later call.
  if (!HasPicture() && !showsText_) return;
  // The comparison is strict: when a picture arrives at 1000000 us, a capture at 1000 ms is left
  // for later and so gets that new picture.
  while (nextCapture_ < options_.captureAtMs.size() &&
         options_.captureAtMs[nextCapture_] * 1000 < us) {
    WriteCapture(options_.captureAtMs[nextCapture_]);
    ++nextCapture_;
  }
}

void HeadlessHost::Present(const Frame& screen, const DacRegisters& dac, uint64_t refreshUs) {
  // Must run before screen_ is replaced, because times before this refresh belong to the old
  // picture.
  CaptureUpTo(refreshUs);
  screen_ = screen;
  dac_ = dac;
  showsText_ = false;
  ++presented_;
  const uint64_t ms = refreshUs / 1000;
  if (frameLog_ != nullptr)
    std::fprintf(frameLog_, "%llu %08x %08x\n", static_cast<unsigned long long>(ms),
                 Crc32(screen), Crc32(dac));
  if (options_.captureDir && options_.captureAtMs.empty()) WriteCapture(ms);
}

void HeadlessHost::PresentText(const TextPicture& picture, const DacRegisters& dac,
                               uint64_t refreshUs) {
  CaptureUpTo(refreshUs);
  *text_ = picture;
  textDac_ = dac;
  showsText_ = true;
  ++textPresented_;
  if (options_.captureDir && options_.captureAtMs.empty()) WriteCapture(refreshUs / 1000);
}

void HeadlessHost::Finish() {
  // Adding 1 makes the strict comparison include the present moment, so a capture due just as the
  // run ends is written.
  CaptureUpTo(nowUs_ + 1);
  if (frameLog_ != nullptr) std::fflush(frameLog_);
}

void HeadlessHost::Console(std::string_view text) {
  console_.append(text);
  if (options_.echoConsole) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace pc
