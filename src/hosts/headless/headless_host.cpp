#include "hosts/headless/headless_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include "cli/command_line.h"
#include "hosts/common/frame_log.h"
#include "hosts/common/picture_file.h"
#include "hosts/net/duel_words.h"
#include "pc/keyboard_device.h"
#include "pc/scancodes.h"

namespace pc {

std::string DescribeFileUse(const FileUse& use) {
  std::string line = cli::Printable(use.name) + ": ";
  if (use.openError != 0) return line + "not opened, DOS error " + std::to_string(use.openError);
  line += "read " + std::to_string(use.bytesRead) + " bytes";
  line += ", xms blocks " + std::to_string(use.xmsBlocks);
  line += ", heap blocks " + std::to_string(use.heapBlocks);
  if (use.leftOpen) line += ", left open";
  return line;
}

HeadlessHost::HeadlessHost(HeadlessOptions options)
    : options_(std::move(options)),
      script_(KeyScript{std::move(options_.keys), std::move(options_.closeAtUs), std::nullopt}) {
  std::sort(options_.captureAtMs.begin(), options_.captureAtMs.end());
  // The folder first: a run refused for it leaves no empty frame log behind.
  if (options_.captureDir && !PrepareCaptureFolder()) {
    startFailed_ = true;
  } else if (options_.frameLog) {
    frameLog_ = OutputFile::Create(*options_.frameLog, "the frame log");
    if (!frameLog_) startFailed_ = true;
  }
}

HeadlessHost::~HeadlessHost() = default;

// Makes the folder and writes and removes a file in it, so that a folder that takes no files
// (a system folder, a full disk) is refused before the run rather than losing every capture.
bool HeadlessHost::PrepareCaptureFolder() {
  const std::filesystem::path& dir = *options_.captureDir;
  auto refuse = [&](const char* doing, int error) {
    std::fprintf(stderr, "%s\n", WriteFailureLine(doing, "the capture folder", dir, error).c_str());
    return false;
  };
  std::error_code made, ec;
  std::filesystem::create_directories(dir, made);
  if (!std::filesystem::is_directory(dir, ec))
    return refuse("make", std::filesystem::exists(dir, ec) ? ENOTDIR
                          : made                           ? made.value()
                                                           : ENOENT);
  const std::filesystem::path probe = dir / (".write-test-" + std::to_string(::getpid()));
  errno = 0;
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return refuse("write into", errno);
  const char byte = 0;
  int error = ::write(fd, &byte, 1) == 1 ? 0 : (errno != 0 ? errno : ENOSPC);
  if (::close(fd) != 0 && error == 0) error = errno;
  ::unlink(probe.c_str());
  return error == 0 || refuse("write into", error);
}

void HeadlessHost::PollInput(Machine& machine) {
  if (duel_ == nullptr) {
    script_.HandDue(input_, machine, nowUs_);
    return;
  }
  if (script_.NextCloseUs() <= nowUs_) {
    script_.SkipClose();
    duel_->Leave("the other player closed the game");
    input_.Close(machine, nowUs_);
  }
}

// Said once on standard error: why the duel ended, and what the machine does now: a game that
// ended plays on alone with the script's keys; a duel that did not end in order closes the
// game, and pictures apart stop it at once.
void HeadlessHost::ShowDuelEvents(Machine& machine) {
  while (std::optional<net::DuelEvent> event = duel_->TakeEvent()) {
    if (event->kind == net::DuelEvent::Kind::kDelay) {
      std::fprintf(stderr, "pojedynek-headless: %s\n",
                   net::DelayNow(event->delayUs, event->roundTripUs).en.c_str());
    }
    if (event->kind != net::DuelEvent::Kind::kEnded) continue;
    if (event->ending == net::Ending::kOtherStopped) {
      // The other runner was stopped short of the game's end (its --until): this one stops
      // there too, as it would have at its own.
      std::fprintf(stderr, "pojedynek-headless: %s\n", event->line.c_str());
      CaptureUpTo(nowUs_);
      throw HostStop{124};
    }
    if (event->after != net::AfterDuel::kPlayOn) {
      std::fprintf(stderr, "pojedynek-headless: %s\n", event->line.c_str());
      duelFailed_ = true;
    }
    if (event->after == net::AfterDuel::kStopNow) {
      CaptureUpTo(nowUs_);
      throw HostStop{net::kConnectionStatus};
    }
    if (event->after == net::AfterDuel::kCloseGame) input_.Close(machine, nowUs_);
  }
}

// The wait of a duel (hosts/net/duel_session.h). The runner has no real time: its clock goes
// as far as the session allows at once, stopping unseen by the game at its script's keys to
// send them, and waits for the other machine only where its horizon holds the clock.
void HeadlessHost::WaitInDuel(uint64_t targetUs, Machine& machine) {
  net::DuelSession& duel = *duel_;
  const uint64_t untilUs = options_.untilMs ? *options_.untilMs * 1000 : kNever;
  targetUs = std::min(targetUs, std::max(untilUs, nowUs_));
  duel.BeginWait(nowUs_, targetUs);
  net::WaitPlan plan;
  for (;;) {
    ShowDuelEvents(machine);
    const KeyInput* key = script_.NextKey();
    const uint64_t nextKeyUs = key != nullptr ? key->us : kNever;
    plan = duel.Plan(nextKeyUs, script_.NextCloseUs());
    if (duel.Ended()) break;
    if (key != nullptr && key->us <= plan.reachUs && key->us < plan.stopUs) {
      if (key->kind != KeyInput::Kind::kByte) {
        const KeyTransition transition{key->key, key->kind == KeyInput::Kind::kPress};
        duel.Local({&transition, 1}, key->us);
      }
      script_.SkipKey();
      continue;
    }
    if (plan.reachable) break;
    duel.AwaitFrames(net::Lockstep::kStalledUs);
  }
  ShowDuelEvents(machine);
  if (duel.Ended()) {
    // The game goes on alone, its keys from the script.
    duel_ = nullptr;
    WaitUntil(targetUs, machine);
    return;
  }
  nowUs_ = std::max(plan.stopUs, nowUs_);
  duel.Arrive(nowUs_, input_, machine);
  if (nowUs_ >= untilUs) {
    // Every input up to here is known to both: the other machine plays on to its own end
    // alone, as this one would have.
    duel.Finish();
    CaptureUpTo(nowUs_);
    throw HostStop{124};
  }
  PollInput(machine);
  ShowDuelEvents(machine);
}

void HeadlessHost::WaitUntil(uint64_t deadlineUs, Machine& machine) {
  if (duel_ != nullptr) {
    WaitInDuel(std::max(deadlineUs, nowUs_), machine);
    return;
  }
  uint64_t target = std::min(std::max(deadlineUs, nowUs_), std::max(nowUs_, script_.NextUs()));
  if (options_.untilMs && target > *options_.untilMs * 1000) {
    nowUs_ = *options_.untilMs * 1000;
    CaptureUpTo(nowUs_);
    throw HostStop{124};
  }
  nowUs_ = target;
  PollInput(machine);
}

// The picture shown now, as tMS.png (mode 13h) or textMS.png (text mode). The first capture
// that fails is said once and ends the captures of the run.
void HeadlessHost::WriteCapture(uint64_t ms) {
  if (capturesFailed_) return;
  char name[32];
  std::snprintf(name, sizeof name, showsText_ ? "text%08llu.png" : "t%08llu.png",
                static_cast<unsigned long long>(ms));
  const bool written = showsText_ ? WritePng(*options_.captureDir / name, *text_, kTextPictureWidth,
                                             kTextPictureHeight, textDac_)
                                  : WritePng(*options_.captureDir / name, screen_, dac_);
  if (!written) capturesFailed_ = true;
}

void HeadlessHost::CaptureUpTo(uint64_t us) {
  if (!options_.captureDir || options_.captureAtMs.empty()) return;
  if (!HasPicture() && !showsText_) return;
  while (nextCapture_ < options_.captureAtMs.size() &&
         options_.captureAtMs[nextCapture_] * 1000 < us) {
    WriteCapture(options_.captureAtMs[nextCapture_]);
    ++nextCapture_;
  }
}

void HeadlessHost::Present(const Frame& screen, const DacRegisters& dac, uint64_t refreshUs) {
  CaptureUpTo(refreshUs);
  screen_ = screen;
  dac_ = dac;
  showsText_ = false;
  ++presented_;
  const uint64_t ms = refreshUs / 1000;
  if (frameLog_) frameLog_->WriteLine(FrameLogLine(screen, dac, refreshUs));
  if (duel_ != nullptr) duel_->Picture(refreshUs, net::PictureCheck(Crc32(screen), Crc32(dac)));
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
  CaptureUpTo(nowUs_ + 1);
  if (frameLog_) frameLog_->Close();
}

void HeadlessHost::Console(std::string_view text) {
  console_.append(text);
  if (options_.echoConsole && WriteStandardOutput(text)) FlushStandardOutput();
}

}  // namespace pc
