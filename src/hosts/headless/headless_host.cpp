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
#include "hosts/net/seats.h"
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
  if (lockstep_ == nullptr) {
    script_.HandDue(input_, machine, nowUs_);
    return;
  }
  lockstep_->HandDue(input_, machine, nowUs_);
  if (script_.NextCloseUs() <= nowUs_) {
    script_.SkipClose();
    lockstep_->Leave("the other player closed the game");
    input_.Close(machine, nowUs_);
  }
}

// Said once: why the duel ended, and what the machine does now. The machine plays on alone; a
// duel that did not end in order closes the game, and pictures apart stop it at once.
void HeadlessHost::DuelEnded(Machine& machine) {
  if (duelSaid_) return;
  duelSaid_ = true;
  const net::Ending ending = lockstep_->Ended();
  if (ending == net::Ending::kLeft || ending == net::Ending::kOtherEnded) return;
  std::fprintf(stderr, "pojedynek-headless: %s\n", lockstep_->EndLine().c_str());
  duelFailed_ = true;
  if (ending == net::Ending::kPicturesDiffer) {
    CaptureUpTo(nowUs_);
    throw HostStop{net::kConnectionStatus};
  }
  input_.Close(machine, nowUs_);
}

// The clock moves on only to moments whose inputs are known: the lesser of the wait's target,
// the next input of either seat and the other machine's horizon, and it stops only at targets
// and input moments, where the other machine stops too. In between it moves unseen by the
// game, so that this machine's keys go out as it passes their moments and the promise of
// nothing more from here grows with it; where the other machine's horizon holds it, the host
// waits for the other machine.
void HeadlessHost::WaitInLockstep(uint64_t targetUs, Machine& machine) {
  net::Lockstep& net = *lockstep_;
  const uint64_t untilUs = options_.untilMs ? *options_.untilMs * 1000 : kNever;
  targetUs = std::min(targetUs, std::max(untilUs, nowUs_));
  uint64_t clock = nowUs_;
  uint64_t stop = targetUs;
  for (;;) {
    // A send that failed ends the duel as a frame that came does.
    if (net.Ended() != net::Ending::kNone) DuelEnded(machine);
    while (const KeyInput* key = script_.NextKey()) {
      if (key->us > clock) break;
      if (key->kind != KeyInput::Kind::kByte)
        net.Local({key->key, key->kind == KeyInput::Kind::kPress}, net::ScreenOf(machine), key->us);
      script_.SkipKey();
    }
    stop = std::min({targetUs, net.NextInputUs(), script_.NextCloseUs()});
    const uint64_t nextKeyUs = script_.NextKey() ? script_.NextKey()->us : kNever;
    const uint64_t reach = net.ReachableUs();
    if (nextKeyUs >= stop && stop <= reach) break;
    const uint64_t ahead = std::min({stop, nextKeyUs, reach});
    if (ahead > clock) {
      clock = ahead;
      net.Promise(clock);
      continue;
    }
    net.Promise(clock, true);
    if (!net.Pump(net::Lockstep::kStalledUs)) DuelEnded(machine);
  }
  nowUs_ = std::max(stop, nowUs_);
  net.Promise(nowUs_);
  if (nowUs_ >= untilUs) {
    // Every input up to here is known to both: the other machine plays on to its own end
    // alone, as this one would have.
    net.Finish();
    CaptureUpTo(nowUs_);
    throw HostStop{124};
  }
  PollInput(machine);
}

void HeadlessHost::WaitUntil(uint64_t deadlineUs, Machine& machine) {
  if (lockstep_ != nullptr) {
    WaitInLockstep(std::max(deadlineUs, nowUs_), machine);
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
  if (lockstep_ != nullptr)
    lockstep_->Picture(refreshUs, net::PictureCheck(Crc32(screen), Crc32(dac)));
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
