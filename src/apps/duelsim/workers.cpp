#include "apps/duelsim/workers.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <thread>

#include "platform/runtime.h"

namespace duelsim {

std::vector<DuelResult> RunJobs(uint64_t jobs, unsigned workers,
                                const std::function<DuelResult(uint64_t)>& play,
                                const std::function<void(uint64_t)>& progress) {
  constexpr uint64_t kChunk = 16;
  std::vector<DuelResult> results(jobs);
  if (workers <= 1 || jobs <= kChunk) {
    for (uint64_t i = 0; i < jobs; ++i) {
      results[i] = play(i);
      if ((i + 1) % kChunk == 0 || i + 1 == jobs) progress(i + 1);
    }
    return results;
  }

  static_assert(std::atomic<uint64_t>::is_always_lock_free,
                "counters shared between processes must be lock-free");
  struct Shared {
    std::atomic<uint64_t> next;
    std::atomic<uint64_t> done;
  };
  const std::size_t bytes = sizeof(Shared) + jobs * sizeof(DuelResult);
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("cannot map memory for the workers");
  auto* shared = new (memory) Shared{};
  auto* sharedResults = reinterpret_cast<DuelResult*>(static_cast<char*>(memory) + sizeof(Shared));

  std::vector<pid_t> children;
  for (unsigned w = 0; w < workers; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      SetRandomScript(nullptr);
      for (;;) {
        const uint64_t first = shared->next.fetch_add(kChunk);
        if (first >= jobs) break;
        const uint64_t last = std::min(jobs, first + kChunk);
        for (uint64_t i = first; i < last; ++i) sharedResults[i] = play(i);
        shared->done.fetch_add(last - first);
      }
      _exit(0);
    }
    if (pid < 0) break;  // fewer workers than asked; the ones started do all the work
    children.push_back(pid);
  }
  if (children.empty()) {
    munmap(memory, bytes);
    throw std::runtime_error("cannot start a worker process");
  }

  bool failed = false;
  std::size_t running = children.size();
  while (running > 0) {
    for (pid_t& pid : children) {
      if (pid <= 0) continue;
      int status = 0;
      const pid_t ended = waitpid(pid, &status, WNOHANG);
      if (ended == pid || (ended < 0 && errno != EINTR)) {
        if (ended != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = true;
        pid = 0;
        --running;
      }
    }
    progress(shared->done.load());
    if (running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const bool complete = shared->done.load() == jobs;
  std::copy(sharedResults, sharedResults + jobs, results.begin());
  munmap(memory, bytes);
  if (failed || !complete) throw std::runtime_error("a worker process failed");
  return results;
}

}  // namespace duelsim
