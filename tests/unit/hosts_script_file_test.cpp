// Key scripts and recordings read from a file, as the headless runner's --keys and the window's
// --replay read them: a file that cannot be read and a malformed line are each one printable
// line naming the option or the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/common/script_file.h"
#include "test_machine.h"

namespace {

TEST(ScriptFile, ReadsTheKeysClosesAndClockOfARecording) {
  test::TempDir dir;
  const std::string text = "clock 07:30:00.50\n100 down Esc\n120.5 up Esc\n300 close\n";
  dir.Write("session", std::vector<uint8_t>(text.begin(), text.end()));
  std::string error;
  const auto script = pc::ReadKeyScriptFile((dir.path / "session").string(), "--keys", error);
  ASSERT_TRUE(script.has_value()) << error;
  const pc::PcKey esc{0x01};
  ASSERT_EQ(script->keys.size(), 2u);
  EXPECT_EQ(script->keys[0], pc::KeyInput::Press(100000, esc));
  EXPECT_EQ(script->keys[1], pc::KeyInput::Release(120500, esc));
  EXPECT_EQ(script->closeAtUs, std::vector<uint64_t>{300000});
  EXPECT_EQ(script->startClockCs, 7 * 360000 + 30 * 6000 + 50);
}

TEST(ScriptFile, AnEmptyFileIsAScriptWithoutInputs) {
  test::TempDir dir;
  dir.Write("empty", {});
  std::string error;
  const auto script = pc::ReadKeyScriptFile((dir.path / "empty").string(), "--replay", error);
  ASSERT_TRUE(script.has_value()) << error;
  EXPECT_TRUE(script->keys.empty());
  EXPECT_TRUE(script->closeAtUs.empty());
  EXPECT_FALSE(script->startClockCs.has_value());
}

TEST(ScriptFile, RefusesWithOneLine) {
  test::TempDir dir;
  const std::string bad = "100 down Enter\n200 down Entr\n";
  dir.Write("bad.keys", std::vector<uint8_t>(bad.begin(), bad.end()));
  dir.Write("odd\nname", std::vector<uint8_t>(bad.begin(), bad.end()));
  std::filesystem::create_directory(dir.path / "folder");
  // Nothing writes to the FIFO: a reader that opened it to read would wait for ever.
  ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  // Sparse files of zeros: the largest that is read, and one byte more.
  constexpr std::uintmax_t kLargest = 16u * 1024 * 1024;
  static_assert(pc::kLargestScriptBytes == kLargest);
  dir.Write("largest", {});
  std::filesystem::resize_file(dir.path / "largest", kLargest);
  dir.Write("huge", {});
  std::filesystem::resize_file(dir.path / "huge", kLargest + 1);
  const std::string at = dir.path.string() + "/";
  const struct {
    std::string path, option, error;
  } cases[] = {
      {at + "missing", "--keys",
       "--keys: cannot read '" + at + "missing': No such file or directory"},
      {at + "folder", "--replay",
       "--replay: cannot read '" + at + "folder': a folder, not a regular file"},
      {at + "fifo", "--keys", "--keys: cannot read '" + at + "fifo': a FIFO, not a regular file"},
      {"/dev/zero", "--keys",
       "--keys: cannot read '/dev/zero': a character device, not a regular file"},
      {"/dev/null", "--replay",
       "--replay: cannot read '/dev/null': a character device, not a regular file"},
      {at + "huge", "--keys",
       "--keys: '" + at + "huge' is larger than 16 MB, more than any key script"},
      // Read to its end: its first line is what is refused.
      {at + "largest", "--replay",
       at + "largest: key script line 1: longer than 4096 bytes, more than any line of a key "
            "script"},
      {at + "bad.keys", "--keys", at + "bad.keys: key script line 2: unknown key 'Entr'"},
      // The name's own bytes are written as \xNN, so that the message stays one line.
      {at + "odd\nname", "--replay", at + "odd\\x0Aname: key script line 2: unknown key 'Entr'"},
      {at + "gone\tname", "--keys",
       "--keys: cannot read '" + at + "gone\\x09name': No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(pc::ReadKeyScriptFile(c.path, c.option, error).has_value()) << c.path;
    EXPECT_EQ(error, c.error);
  }
}

// Files of the system say a size of 0 and may read without end or fail part way: the bound
// holds for what is read, and a read that fails is refused, never played as far as it got.
TEST(ScriptFile, WhatIsReadKeepsToTheBoundAndAFailedReadIsRefused) {
  std::string error;
  // The page map reads 8 bytes for every page of the address space, far more than 16 MB.
  EXPECT_FALSE(pc::ReadKeyScriptFile("/proc/self/pagemap", "--keys", error).has_value());
  EXPECT_EQ(error, "--keys: '/proc/self/pagemap' is larger than 16 MB, more than any key script");
  // The memory at address 0 is never mapped: its read fails.
  EXPECT_FALSE(pc::ReadKeyScriptFile("/proc/self/mem", "--replay", error).has_value());
  EXPECT_EQ(error.rfind("--replay: cannot read '/proc/self/mem': ", 0), 0u) << error;
}

// A recording cut short gets its close, and the line that says so names the file in one line.
TEST(ScriptFile, ACutRecordingIsClosedWithALineSayingSo) {
  std::string error;
  auto script = pc::ParseKeyScript("clock 12:00:00.00\n100 down Esc\n150 up Esc\n", error);
  ASSERT_TRUE(script.has_value()) << error;
  EXPECT_EQ(
      pc::EndCutRecording(*script, "a\nb.rec"),
      "'a\\x0Ab.rec' has no close line, cut short: the replay ends 10 s after its last input");
  EXPECT_EQ(script->closeAtUs, std::vector<uint64_t>{10'150'000});
  // Once closed, it needs no other close.
  EXPECT_FALSE(pc::EndCutRecording(*script, "a.rec").has_value());
  EXPECT_EQ(script->closeAtUs.size(), 1u);
}

}  // namespace
