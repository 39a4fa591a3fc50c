// Key scripts and recordings read from a file, as the headless runner's --keys and the window's
// --replay read them: a file that cannot be read and a malformed line are each one printable
// line naming the option or the file.
#include <gtest/gtest.h>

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
  const std::string at = dir.path.string() + "/";
  const struct {
    std::string path, option, error;
  } cases[] = {
      {at + "missing", "--keys", "--keys: cannot read '" + at + "missing'"},
      {at + "folder", "--replay", "--replay: cannot read '" + at + "folder'"},
      {at + "bad.keys", "--keys", at + "bad.keys: key script line 2: unknown key 'Entr'"},
      // The name's own bytes are written as \xNN, so that the message stays one line.
      {at + "odd\nname", "--replay", at + "odd\\x0Aname: key script line 2: unknown key 'Entr'"},
      {at + "gone\tname", "--keys", "--keys: cannot read '" + at + "gone\\x09name'"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(pc::ReadKeyScriptFile(c.path, c.option, error).has_value()) << c.path;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
