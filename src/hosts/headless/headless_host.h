// The headless host: virtual time that passes only where the game waits, key bytes from a
// script at virtual times, and captures of the displayed picture: tMS.png in mode 13h
// (320x200), textMS.png in text mode (720x400). The same script gives the same frames, byte
// for byte, on every machine. The frame log lists the pictures of mode 13h only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/input_path.h"
#include "hosts/common/key_script.h"
#include "hosts/common/output_file.h"
#include "hosts/net/duel_session.h"
#include "pc/machine.h"

namespace pc {

// Key scripts (ParseKeyScript, kLatestMs) are in hosts/common/key_script.h.

// One line of the load log (--load-log) for one opening of a file, in the order of the
// openings: "back.dat: read 65078 bytes, xms blocks 1, heap blocks 0", with ", left open" when
// the program ended with it open, or "back.dat: not opened, DOS error 2".
std::string DescribeFileUse(const FileUse& use);

struct HeadlessOptions {
  // The script's keys and closes, in the order of their moments; the host takes them over.
  std::vector<KeyInput> keys;
  std::vector<uint64_t> closeAtUs;
  std::optional<uint64_t> untilMs;
  std::optional<std::filesystem::path> captureDir;
  std::vector<uint64_t> captureAtMs;  // empty: every change
  std::optional<std::filesystem::path> frameLog;
  bool echoConsole = true;  // write the console to standard output
};

// The frame log and the captures are written through OutputFile. The frame log is created and
// the capture folder made and tried with a file at construction; a failure there is said on
// standard error and StartFailed() tells the runner not to start. A failure during the run is
// said once, the game goes on, the file takes nothing more (a capture failure ends the
// captures), and WriteFailed() tells the runner to end with kWriteFailedStatus.
class HeadlessHost final : public Host {
 public:
  explicit HeadlessHost(HeadlessOptions options);
  ~HeadlessHost() override;
  // One host drives one machine; its files and pictures are not shared.
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  uint64_t NowUs() override { return nowUs_; }
  void WaitUntil(uint64_t deadlineUs, Machine& machine) override;
  void PollInput(Machine& machine) override;
  void Present(const Frame& screen, const DacRegisters& dac, uint64_t refreshUs) override;
  void PresentText(const TextPicture& picture, const DacRegisters& dac,
                   uint64_t refreshUs) override;
  void Console(std::string_view text) override;

  // Writes the captures asked for at times the run did not reach a new picture after, and
  // closes the frame log.
  void Finish();

  bool StartFailed() const { return startFailed_; }
  bool WriteFailed() const {
    return startFailed_ || capturesFailed_ || (frameLog_ && frameLog_->Failed());
  }

  // The script's keys are this machine's seat of a duel over the network (hosts/net): they go
  // to the other machine, and the clock moves as the session allows. The session outlives the
  // run; once its duel has ended the host plays on without it.
  void PlayOver(net::DuelSession& duel) { duel_ = &duel; }
  // Every input handed to the PC, and a close, goes to `file` as a line of a recording. The
  // caller writes the clock line.
  void RecordTo(OutputFile& file) {
    input_.RecordTo([&file](std::string_view line) { file.WriteLine(line); });
  }
  // The duel over the network did not end in order (the connection lost or refused, the other
  // player gone, the pictures apart): the run ends with net::kConnectionStatus.
  bool DuelFailed() const { return duelFailed_; }

  const std::string& ConsoleText() const { return console_; }
  std::size_t PicturesPresented() const { return presented_; }
  const Frame& Screen() const { return screen_; }
  const DacRegisters& Dac() const { return dac_; }
  bool HasPicture() const { return presented_ > 0; }
  // The text screen last shown, and whether it is what the monitor shows now.
  std::size_t TextPicturesPresented() const { return textPresented_; }
  const TextPicture& Text() const { return *text_; }
  const DacRegisters& TextDac() const { return textDac_; }
  bool ShowsText() const { return showsText_; }

 private:
  void CaptureUpTo(uint64_t us);
  void WaitInDuel(uint64_t targetUs, Machine& machine);
  void ShowDuelEvents(Machine& machine);
  void WriteCapture(uint64_t ms);
  bool PrepareCaptureFolder();

  HeadlessOptions options_;
  uint64_t nowUs_ = 0;
  ScriptPlayer script_;  // the keys and closes of options_, which hands them over
  InputPath input_;
  std::size_t nextCapture_ = 0;
  std::string console_;
  std::size_t presented_ = 0;
  Frame screen_{};
  DacRegisters dac_{};
  std::size_t textPresented_ = 0;
  std::unique_ptr<TextPicture> text_ = std::make_unique<TextPicture>();
  DacRegisters textDac_{};
  bool showsText_ = false;
  std::optional<OutputFile> frameLog_;
  net::DuelSession* duel_ = nullptr;
  bool duelFailed_ = false;
  bool startFailed_ = false;
  bool capturesFailed_ = false;
};

}  // namespace pc
