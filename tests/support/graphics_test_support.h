// Helpers of the graphics tests: a machine with the screen up and a back buffer, picture and
// font files built byte by byte, and a recorder of the order in which pixels are written.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "graphics/screen.h"
#include "platform/runtime.h"
#include "test_files.h"
#include "test_machine.h"

#if defined(__linux__) && defined(__x86_64__)
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#define POJEDYNEK_WRITE_RECORDER 1
#endif

namespace gfx_test {

using test::In;

// Runs `body` as the program after the start-up of the screen: graphics mode, a back buffer
// from the heap as the drawing target, cleared to 0.
inline pc::RunReport RunWithScreen(test::TestPc& pc, const std::function<void()>& body,
                                   test::TestPc::Ending expected = test::TestPc::BodyEnd()) {
  return pc.Run(
      [&] {
        test::StartScreen();
        body();
        test::StopScreen();
      },
      expected);
}

inline std::vector<uint8_t> TargetCopy() { return {DrawTarget, DrawTarget + kFrameBytes}; }
inline uint8_t At(const std::vector<uint8_t>& frame, int x, int y) {
  return frame[static_cast<std::size_t>(y * kScreenWidth + x)];
}

// A picture file as the game reads it (see test::PictureFile); row filler bytes are EEh.
inline std::vector<uint8_t> PictureFile(int32_t width, int32_t height,
                                        const std::vector<uint8_t>& pixels, uint16_t bits = 8,
                                        uint32_t compression = 0) {
  return test::PictureFile(width, height, pixels, {bits, compression, {}, 0xEE});
}

// Pixels with a pattern that differs from row to row and column to column, never 0.
inline std::vector<uint8_t> Pattern(int32_t width, int32_t height) {
  std::vector<uint8_t> p(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int32_t r = 0; r < height; ++r)
    for (int32_t c = 0; c < width; ++c)
      p[static_cast<std::size_t>(r * width + c)] = static_cast<uint8_t>((c * 7 + r * 31) % 255 + 1);
  return p;
}

struct Write {
  int x, y;
  uint8_t colour;
  bool operator==(const Write&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Write& w) {
  return os << "(" << w.x << ", " << w.y << ": " << int{w.colour} << ")";
}

// Records every byte store into a frame, in order, with the value stored. The frame is kept
// read-only: each store faults, the fault handler notes the address and lets exactly that one
// instruction run (single step), and the step handler reads the stored value and protects the
// frame again. Only one recorder can be active at a time; only for x86-64 Linux.
class WriteRecorder {
 public:
  static bool Available() {
#ifdef POJEDYNEK_WRITE_RECORDER
    return true;
#else
    return false;
#endif
  }

#ifdef POJEDYNEK_WRITE_RECORDER
  WriteRecorder() {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    bytes_ = (kFrameBytes + page - 1) / page * page;
    void* m = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    frame_ = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
  }
  ~WriteRecorder() {
    if (frame_ != nullptr) munmap(frame_, bytes_);
  }
  WriteRecorder(const WriteRecorder&) = delete;
  WriteRecorder& operator=(const WriteRecorder&) = delete;

  // Runs `draw` with this frame (cleared to `background`) as the drawing target and returns
  // the stores it made. Must run inside a program, since the drawing target is the game's.
  std::vector<Write> Record(const std::function<void()>& draw, uint8_t background = 0) {
    if (frame_ == nullptr) {
      ADD_FAILURE() << "no memory for the recorder";
      return {};
    }
    std::memset(frame_, background, bytes_);
    offsets_.clear();
    offsets_.reserve(kFrameBytes * 2);  // the fault handler must not allocate
    uint8_t* const previous = DrawTarget;
    struct sigaction segv {
    }, trap{};
    segv.sa_sigaction = &OnFault;
    segv.sa_flags = SA_SIGINFO;
    trap.sa_sigaction = &OnStep;
    trap.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &segv, &oldSegv_);
    sigaction(SIGTRAP, &trap, &oldTrap_);
    active_ = this;
    SetDrawTarget(frame_);
    mprotect(frame_, bytes_, PROT_READ);
    draw();
    mprotect(frame_, bytes_, PROT_READ | PROT_WRITE);
    SetDrawTarget(previous);
    active_ = nullptr;
    sigaction(SIGSEGV, &oldSegv_, nullptr);
    sigaction(SIGTRAP, &oldTrap_, nullptr);
    std::vector<Write> writes;
    for (const auto& [offset, value] : offsets_)
      writes.push_back({static_cast<int>(offset % kScreenWidth),
                        static_cast<int>(offset / kScreenWidth), value});
    return writes;
  }
  const uint8_t* Frame() const { return frame_; }

 private:
  static void OnFault(int, siginfo_t* info, void* context) {
    WriteRecorder* r = active_;
    auto* address = static_cast<uint8_t*>(info->si_addr);
    if (r == nullptr || address < r->frame_ || address >= r->frame_ + kFrameBytes) {
      signal(SIGSEGV, SIG_DFL);  // a real fault: let it happen again and end the tests
      return;
    }
    r->pending_ = static_cast<std::size_t>(address - r->frame_);
    mprotect(r->frame_, r->bytes_, PROT_READ | PROT_WRITE);
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] |= 0x100;  // trap flag
  }
  static void OnStep(int, siginfo_t*, void* context) {
    WriteRecorder* r = active_;
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] &= ~0x100;
    if (r == nullptr) return;
    r->offsets_.emplace_back(r->pending_, r->frame_[r->pending_]);
    mprotect(r->frame_, r->bytes_, PROT_READ);
  }

  static inline WriteRecorder* active_ = nullptr;
  uint8_t* frame_ = nullptr;
  std::size_t bytes_ = 0;
  std::size_t pending_ = 0;
  std::vector<std::pair<std::size_t, uint8_t>> offsets_;
  struct sigaction oldSegv_ {
  }, oldTrap_{};
#else
  std::vector<Write> Record(const std::function<void()>&, uint8_t = 0) { return {}; }
#endif
};

}  // namespace gfx_test
