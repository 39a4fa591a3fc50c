#include "apps/duelsim/workers.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime.h"

namespace duelsim {

SharedCounts::SharedCounts(uint64_t pairings) : size_(pairings) {
  if (pairings > SIZE_MAX / sizeof(PairingCounts)) throw std::bad_alloc();
  bytes_ = std::max<std::size_t>(1, pairings * sizeof(PairingCounts));
  // Anonymous memory comes zeroed, page by page as it is first touched.
  void* memory = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  counts_ = static_cast<PairingCounts*>(memory);
}

SharedCounts::~SharedCounts() {
  if (counts_ != nullptr) munmap(counts_, bytes_);
}

SharedCounts::SharedCounts(SharedCounts&& other) noexcept
    : counts_(other.counts_), size_(other.size_), bytes_(other.bytes_) {
  other.counts_ = nullptr;
  other.size_ = other.bytes_ = 0;
}

namespace {

constexpr uint64_t kChunk = 16;  // duels a worker takes at a time
constexpr long kWaitNs = 50'000'000;

static_assert(std::atomic<uint64_t>::is_always_lock_free &&
                  std::atomic_ref<uint32_t>::is_always_lock_free &&
                  std::atomic_ref<uint64_t>::is_always_lock_free,
              "counters shared between processes must be lock-free");

// What the workers share besides the counts: the next duel to take and how many are done.
struct Control {
  std::atomic<uint64_t> next;
  std::atomic<uint64_t> done;
};

class SharedControl {
 public:
  SharedControl() {
    void* memory =
        mmap(nullptr, sizeof(Control), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    control_ = new (memory) Control{};
  }
  ~SharedControl() { munmap(control_, sizeof(Control)); }
  SharedControl(const SharedControl&) = delete;
  SharedControl& operator=(const SharedControl&) = delete;
  Control& Get() { return *control_; }

 private:
  Control* control_;
};

void Count(PairingCounts& counts, const DuelResult& r) {
  switch (r.outcome) {
    case outLeftWins:
      ++counts.firstWins;
      break;
    case outRightWins:
      ++counts.secondWins;
      break;
    case outDraw:
      ++counts.draws;
      break;
    default:
      ++counts.noResults;
      return;
  }
  counts.frames += r.frames;
}

// Adds what one worker counted to the shared counts, which other workers may be adding to.
void AddShared(PairingCounts& to, const PairingCounts& from) {
  constexpr auto kRelaxed = std::memory_order_relaxed;
  std::atomic_ref<uint32_t>(to.firstWins).fetch_add(from.firstWins, kRelaxed);
  std::atomic_ref<uint32_t>(to.secondWins).fetch_add(from.secondWins, kRelaxed);
  std::atomic_ref<uint32_t>(to.draws).fetch_add(from.draws, kRelaxed);
  std::atomic_ref<uint32_t>(to.noResults).fetch_add(from.noResults, kRelaxed);
  std::atomic_ref<uint64_t>(to.frames).fetch_add(from.frames, kRelaxed);
}

// Plays the duels numbered `first` to `last` (excluded); duel d of pairing p is number
// p * duels + d. Each pairing's part is counted apart and added once.
void PlayDuels(uint64_t first, uint64_t last, uint32_t duels, SharedCounts& counts,
               const std::function<DuelResult(uint64_t, uint32_t)>& play) {
  uint64_t pairing = first / duels;
  PairingCounts part{};
  for (uint64_t i = first; i < last; ++i) {
    if (i / duels != pairing) {
      AddShared(counts[pairing], part);
      part = PairingCounts{};
      pairing = i / duels;
    }
    Count(part, play(pairing, static_cast<uint32_t>(i % duels)));
  }
  AddShared(counts[pairing], part);
}

// The signals that stop the tournament, those of them the program was not started ignoring.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction action {};
    if (sigaction(s, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) sigaddset(&set, s);
  }
  return set;
}

std::string HowItEnded(int status) {
  if (WIFSIGNALED(status)) return "it was ended by signal " + std::to_string(WTERMSIG(status));
  return "it ended with exit status " + std::to_string(WEXITSTATUS(status));
}

// The worker processes of one run and the calling process's signals while they run. The stop
// signals and SIGCHLD are blocked, and taken only by Wait; whatever way the run ends, the
// workers still running are killed and reaped, and the signals are as they were.
class Workers {
 public:
  Workers() : stop_(StopSignals()) {
    sigset_t blocked = stop_;
    sigaddset(&blocked, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &blocked, &before_);
    // Children that their parent ignores are reaped by the kernel; these must be waited for.
    struct sigaction child {};
    child.sa_handler = SIG_DFL;
    sigemptyset(&child.sa_mask);
    sigaction(SIGCHLD, &child, &childBefore_);
  }
  ~Workers() {
    EndAll();
    sigaction(SIGCHLD, &childBefore_, nullptr);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Starts a worker that runs `work` and ends; false when no process could be started. In
  // the worker, `work` runs with the signals as they were before, and nothing returns into
  // the caller's code: the worker ends with _exit, status 1 when `work` threw.
  template <class Work>
  bool Start(const Work& work) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid > 0) {
      running_.push_back(pid);
      return true;
    }
    // The kernel kills this worker when the thread that forked it ends (the program's only
    // thread); if the parent ended before this was asked for, the worker has a new parent.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
    sigaction(SIGCHLD, &childBefore_, nullptr);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    try {
      work();
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }

  bool Empty() const { return running_.empty(); }

  // Reaps the workers that have ended. Throws std::runtime_error when one of them failed.
  void Reap() {
    for (auto it = running_.begin(); it != running_.end();) {
      int status = 0;
      const pid_t ended = waitpid(*it, &status, WNOHANG);
      if (ended == 0 || (ended < 0 && errno == EINTR)) {
        ++it;
        continue;
      }
      it = running_.erase(it);
      if (ended < 0)
        throw std::runtime_error("a worker process failed: it could not be waited for");
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("a worker process failed: " + HowItEnded(status));
    }
  }

  // Waits until a worker ends or some time has passed. Throws StopSignal, after ending the
  // workers, when a stop signal came.
  void Wait() {
    sigset_t wanted = stop_;
    sigaddset(&wanted, SIGCHLD);
    const timespec wait{0, kWaitNs};
    const int s = sigtimedwait(&wanted, nullptr, &wait);
    if (s > 0 && sigismember(&stop_, s) == 1) {
      EndAll();
      throw StopSignal{s};
    }
  }

  void EndAll() {
    for (const pid_t pid : running_) kill(pid, SIGKILL);
    for (const pid_t pid : running_) {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    running_.clear();
  }

 private:
  sigset_t stop_;
  sigset_t before_{};
  struct sigaction childBefore_ {};
  std::vector<pid_t> running_;
};

}  // namespace

SharedCounts PlayPairings(uint64_t pairings, uint32_t duels, unsigned workers,
                          const std::function<DuelResult(uint64_t, uint32_t)>& play,
                          const std::function<void(uint64_t)>& progress) {
  SharedCounts counts(pairings);
  const uint64_t jobs = pairings * duels;
  if (workers <= 1 || jobs <= kChunk) {
    for (uint64_t first = 0; first < jobs; first += kChunk) {
      const uint64_t last = std::min(jobs, first + kChunk);
      PlayDuels(first, last, duels, counts, play);
      progress(last);
    }
    return counts;
  }

  SharedControl shared;
  Control& control = shared.Get();

  const auto work = [&] {
    SetRandomScript(nullptr);
    for (;;) {
      const uint64_t first = control.next.fetch_add(kChunk);
      if (first >= jobs) break;
      const uint64_t last = std::min(jobs, first + kChunk);
      PlayDuels(first, last, duels, counts, play);
      control.done.fetch_add(last - first);
    }
  };

  {
    Workers running;
    for (unsigned w = 0; w < workers; ++w) {
      if (!running.Start(work)) break;  // fewer workers than asked; those started do it all
    }
    if (running.Empty()) throw std::runtime_error("cannot start a worker process");
    for (;;) {
      running.Reap();
      progress(control.done.load());
      if (running.Empty()) break;
      running.Wait();
    }
  }
  if (control.done.load() != jobs) throw std::runtime_error("a worker process failed");
  return counts;
}

}  // namespace duelsim
