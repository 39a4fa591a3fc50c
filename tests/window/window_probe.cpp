// window_probe: a small program for the stand-in PC that the window tests run in the real
// window (and, for comparison, on the headless host). It shows a test picture and reports what
// reaches the keyboard table.
//
//   window_probe keys [--window WxH] [--drawing WHO] [--full-screen]
//       shows the picture, prints "ready", then for every byte that interrupt 9 delivers a line
//       "byte XX", and after it "held N N ..." whenever the set of held KeyDown entries changed.
//       Closing the window prints "closed" and ends with exit status 0. Before "ready", standard
//       error has "superseded N": the pictures the window did not draw, a newer one being due.
//   window_probe echo [--window WxH] [--drawing WHO] [--full-screen]
//       as keys, and each make code fills the screen with a colour of its own through the
//       game's ShowBuffer; prints "byte XX US" and "shown US" (steady clock, microseconds).
//   window_probe picture OUT.png
//       the same picture on the headless host, written as the displayed 320x200 picture.
//   window_probe legend WxH OUT.png
//       the key legend's card as the window draws it over a picture's place of W x H pixels.
//   window_probe console OUT.png LINE...
//       the lines written to the PC's console through DOS on the headless host, broken into the
//       rows of the window's status screen (status_screen.h), and the text screen that shows
//       them written as its 720x400 picture: what the window's status screen must look like.
//       Prints "cursor ROW": the row of the cursor, whose blink the two need not share.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/screen.h"
#include "hosts/common/picture_file.h"
#include "hosts/headless/headless_host.h"
#include "hosts/window/legend.h"
#include "hosts/window/status_screen.h"
#include "hosts/window/window_host.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"

namespace {

bool echo = false;
const pc::window::WindowHost* windowHost = nullptr;  // the host, when it is the window
std::vector<uint8_t> bytes;                          // delivered since the last report

uint64_t SteadyUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void ProbeHandler() {
  const uint8_t byte = pc::In(0x60);
  bytes.push_back(byte);
  if (echo) std::printf("byte %02x %llu\n", byte, static_cast<unsigned long long>(SteadyUs()));
  KeyboardHandler();
}

// A picture that shows any fault of scaling: flat blocks, one-pixel stripes both ways and a
// one-pixel checkerboard, in colours that differ in every component. Its rows [first, end),
// or (`flipped`) the rows of the picture upside down there.
uint8_t TestPixel(int x, int y) {
  if (y < 100 && x < 160) return static_cast<uint8_t>(1 + (y / 25) * 8 + x / 20);
  if (y < 100) return x % 2 == 0 ? 200 : 33;
  if (x < 160) return y % 2 == 0 ? 120 : 250;
  return (x + y) % 2 == 0 ? 77 : 160;
}

void DrawTestRows(int first, int end, bool flipped = false) {
  uint8_t* screen = pc::ScreenMemory();
  for (int y = first; y < end; ++y)
    for (int x = 0; x < 320; ++x) screen[y * 320 + x] = TestPixel(x, flipped ? 199 - y : y);
}

void WaitUntilMs(uint64_t start, uint64_t ms) {
  while (pc::MillisecondsSinceStart() < start + ms) pc::Halt();
}

// The test picture, reached the way a game reaches its pictures: first another picture, then
// bands of rows far apart, then the rest. The first is shown for a few refreshes; then the
// program is busy for 30 ms of real time, so that the two stages after it come while the
// clock catches up, and the window draws only the last: a window that draws only the rows
// that change must end with the same picture as one drawn at once. A window whose clock gave
// that time up (it trailed by more than its greatest lag) draws both: it tries again.
void DrawTestPicture(uint64_t start) {
  pc::Out(0x3C8, 0);
  for (unsigned i = 0; i < 256; ++i) {
    pc::Out(0x3C9, static_cast<uint8_t>(i * 7 % 64));
    pc::Out(0x3C9, static_cast<uint8_t>(i * 13 % 64));
    pc::Out(0x3C9, static_cast<uint8_t>((i * 29 + 5) % 64));
  }
  uint64_t ms = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    DrawTestRows(0, 200, true);
    WaitUntilMs(start, ms += 50);
    // Busy, not waiting: the clock stands still meanwhile (the headless host's has no lag).
    if (windowHost != nullptr)
      for (const uint64_t busyUntil = SteadyUs() + 30000; SteadyUs() < busyUntil;) {
      }
    DrawTestRows(10, 30);
    DrawTestRows(150, 151);
    DrawTestRows(160, 170);
    WaitUntilMs(start, ms += 15);  // a refresh shows it
    DrawTestRows(0, 10);
    DrawTestRows(30, 150);
    DrawTestRows(151, 160);
    DrawTestRows(170, 200);
    WaitUntilMs(start, ms += 15);
    if (windowHost == nullptr || windowHost->Stats().superseded > 0) break;
  }
}

void Report(std::vector<int>& held) {
  if (!echo)
    for (uint8_t b : bytes) std::printf("byte %02x\n", b);
  bytes.clear();
  std::vector<int> now;
  for (int i = 0; i < 129; ++i)
    if (KeyDown[i] != 0) now.push_back(i);
  if (now != held) {
    std::printf("held");
    for (int i : now) std::printf(" %d", i);
    std::printf("\n");
    held = now;
  }
  std::fflush(stdout);
}

void ShowColourOf(uint8_t make) {
  std::vector<uint8_t> frame(64000, static_cast<uint8_t>(make * 37 % 256));
  ShowBuffer(frame.data());
  std::printf("shown %llu\n", static_cast<unsigned long long>(SteadyUs()));
}

void ProbeBody() {
  StartRunTime();
  pc::BiosSetVideoMode(0x13);
  const uint64_t start = pc::MillisecondsSinceStart();
  DrawTestPicture(start);
  const pc::InterruptHandler saved = pc::GetVector(9);
  pc::SetVector(9, &ProbeHandler);
  try {
    WaitUntilMs(start, 300);
    if (windowHost != nullptr)
      std::fprintf(stderr, "superseded %llu\n",
                   static_cast<unsigned long long>(windowHost->Stats().superseded));
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<int> held;
    while (pc::MillisecondsSinceStart() < start + 60000) {
      pc::Halt();
      const std::vector<uint8_t> arrived = bytes;
      Report(held);
      if (echo)
        for (uint8_t b : arrived)
          if (b < 0x80) ShowColourOf(b);
    }
  } catch (const pc::CloseRequest&) {
    pc::SetVector(9, saved);
    std::printf("closed\n");
    std::fflush(stdout);
    pc::DosExit(0);
  }
  pc::SetVector(9, saved);
  pc::DosExit(3);  // nobody closed the window
}

std::vector<std::string> consoleLines;

void ConsoleBody() {
  pc::BiosSetVideoMode(0x03);  // the command that started the program away
  for (const std::string& line : consoleLines) {
    for (const std::string& row : pc::window::StatusScreen::Rows(line)) {
      pc::ConsoleWrite(row);
      if (row.size() < 80) pc::ConsoleWrite("\r\n");
    }
  }
  WaitUntilMs(0, 100);  // a refresh shows it
  pc::DosExit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(
        "usage: window_probe keys|echo [--window WxH] [--drawing WHO] [--full-screen] | picture "
        "OUT.png | legend WxH OUT.png | console OUT.png LINE...\n",
        stderr);
    return 2;
  }
  if (args[0] == "legend" && args.size() == 3) {
    int width = 0, height = 0;
    if (std::sscanf(args[1].c_str(), "%dx%d", &width, &height) != 2) return 2;
    pc::window::Legend legend;
    legend.Prepare(width, height);
    const pc::window::Legend::Rect& card = legend.Place();
    std::vector<uint8_t> rgb;
    for (int i = 0; i < card.width * card.height; ++i)
      for (const int shift : {16, 8, 0}) rgb.push_back(legend.Pixels()[i] >> shift & 0xFF);
    return pc::WriteRgbPng(args[2], rgb, card.width, card.height) ? 0 : 1;
  }
  if (args[0] == "console" && args.size() >= 2) {
    consoleLines.assign(args.begin() + 2, args.end());
    pc::HeadlessOptions options;
    options.untilMs = 200;
    options.echoConsole = false;
    pc::HeadlessHost host(options);
    pc::Machine machine(pc::MachineSettings{}, host);
    machine.RunProgram(&ConsoleBody);
    if (!host.ShowsText()) return 1;
    std::size_t rows = 0;
    for (const std::string& line : consoleLines)
      rows += pc::window::StatusScreen::Rows(line).size();
    std::printf("cursor %zu\n", std::min<std::size_t>(rows, pc::kTextRows - 1));
    return pc::WritePng(args[1], host.Text(), pc::kTextPictureWidth, pc::kTextPictureHeight,
                        host.TextDac())
               ? 0
               : 1;
  }
  if (args[0] == "picture" && args.size() == 2) {
    pc::HeadlessOptions options;
    options.untilMs = 200;
    options.echoConsole = false;
    pc::HeadlessHost host(options);
    pc::Machine machine(pc::MachineSettings{}, host);
    machine.RunProgram(&ProbeBody);
    if (!host.HasPicture() || !pc::WritePng(args[1], host.Screen(), host.Dac())) return 1;
    return 0;
  }
  pc::window::WindowOptions window;
  window.title = "window probe";
  window.log = true;
  echo = args[0] == "echo";
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--full-screen") {
      window.fullScreen = true;
    } else if (args[i] == "--window" && i + 1 < args.size()) {
      std::sscanf(args[++i].c_str(), "%dx%d", &window.width, &window.height);
    } else if (args[i] == "--drawing" && i + 1 < args.size()) {
      window.drawing = args[++i];
    }
  }
  std::string error;
  auto host = pc::window::WindowHost::Open(window, error);
  if (!host) {
    std::fprintf(stderr, "window_probe: %s\n", error.c_str());
    return 1;
  }
  pc::window::WindowHost::CloseOnSignals();
  windowHost = host.get();
  pc::Machine machine(pc::MachineSettings{}, *host);
  return machine.RunProgram(&ProbeBody).exitStatus;
}
