// The table of physical keys (browser key codes and USB HID usages) and the held keys that
// turn presses and releases into set-1 bytes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pc/physical_keys.h"
#include "pc/scancodes.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::pair<int, bool> Pair(pc::KeyCode k) {
  return {k.make, k.extended};
}

// The key scripts' names and the browsers' codes of the same keys: two tables written apart
// must agree on every key that both know.
TEST(PhysicalKeys, AgreeWithTheKeyScriptNames) {
  const std::map<std::string, std::string> codeOfName = {
      {"Esc", "Escape"},
      {"Enter", "Enter"},
      {"Ctrl", "ControlLeft"},
      {"LeftShift", "ShiftLeft"},
      {"RightShift", "ShiftRight"},
      {"Space", "Space"},
      {"CapsLock", "CapsLock"},
      {"KeypadEnter", "NumpadEnter"},
      {"RightCtrl", "ControlRight"},
      {"Up", "ArrowUp"},
      {"Down", "ArrowDown"},
      {"Left", "ArrowLeft"},
      {"Right", "ArrowRight"},
      {"PageUp", "PageUp"},
      {"PageDown", "PageDown"},
  };
  int compared = 0;
  for (std::string_view name : pc::KeyNames()) {
    std::string code;
    if (auto it = codeOfName.find(std::string(name)); it != codeOfName.end()) {
      code = it->second;
    } else if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') {
      code = "Key" + std::string(name);
    } else if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
      code = "Digit" + std::string(name);
    } else if (name.starts_with("Keypad")) {
      code = "Numpad" + std::string(name.substr(6));
    } else if (name.starts_with("F")) {
      code = std::string(name);
    } else {
      EXPECT_EQ(name, "Alt") << "no browser code known for this key";  // Alt is left out
      EXPECT_FALSE(pc::PcKeyOfCode("AltLeft"));
      EXPECT_FALSE(pc::PcKeyOfCode("AltRight"));
      continue;
    }
    const auto fromCode = pc::PcKeyOfCode(code);
    ASSERT_TRUE(fromCode) << code;
    EXPECT_EQ(Pair(*fromCode), Pair(*pc::KeyByName(name))) << name << " / " << code;
    ++compared;
  }
  EXPECT_GE(compared, 60);
}

// The keys the game reads, by the scan codes it reads them at.
TEST(PhysicalKeys, GiveTheScanCodesTheGameReads) {
  const std::vector<std::pair<std::string, int>> keys = {
      {"Escape", 1},   {"KeyW", 17},      {"ControlLeft", 29}, {"ControlRight", 29},
      {"KeyA", 30},    {"KeyD", 32},      {"Space", 57},       {"CapsLock", 58},
      {"ArrowUp", 72}, {"ArrowLeft", 75}, {"ArrowRight", 77},  {"ArrowDown", 80},
      {"F11", 87},     {"F12", 88},       {"Enter", 28},       {"NumpadEnter", 28},
      {"PageUp", 73},  {"PageDown", 81},
  };
  for (const auto& [code, scan] : keys) {
    const auto key = pc::PcKeyOfCode(code);
    ASSERT_TRUE(key) << code;
    EXPECT_EQ(key->make, scan) << code;
  }
  // The arrows and Page keys of the enhanced keyboard are told from the keypad's by E0h.
  EXPECT_TRUE(pc::PcKeyOfCode("ArrowUp")->extended);
  EXPECT_FALSE(pc::PcKeyOfCode("Numpad8")->extended);
  EXPECT_TRUE(pc::PcKeyOfCode("ControlRight")->extended);
  EXPECT_FALSE(pc::PcKeyOfCode("ControlLeft")->extended);
}

TEST(PhysicalKeys, LeaveOutWhatIsNoPlainPcKey) {
  for (const char* code : {"AltLeft", "AltRight", "PrintScreen", "Pause", "IntlYen", "IntlRo", "",
                           "keya", "KeyA ", "Arrowup", "Unidentified"})
    EXPECT_FALSE(pc::PcKeyOfCode(code)) << code;
  for (int usage : {0, 1, 3, 70, 72, 102, 135, 226, 230, 232, 0x10004})
    EXPECT_FALSE(pc::PcKeyOfHidUsage(usage)) << usage;
}

// Browser codes and HID usages are two names of one physical key: both lead to the same PC
// key, and neither name stands for two different PC keys.
TEST(PhysicalKeys, CodesAndUsagesNameTheSameKeys) {
  std::map<std::string_view, std::pair<int, bool>> byCode;
  std::map<int, std::pair<int, bool>> byUsage;
  std::set<std::pair<int, bool>> pcKeys;
  for (const pc::PhysicalKey& row : pc::PhysicalKeys()) {
    const auto key = Pair(row.pcKey);
    pcKeys.insert(key);
    EXPECT_EQ(Pair(*pc::PcKeyOfCode(row.code)), key) << row.code;
    EXPECT_EQ(Pair(*pc::PcKeyOfHidUsage(row.hidUsage)), key) << row.hidUsage;
    if (auto [it, fresh] = byCode.emplace(row.code, key); !fresh) {
      EXPECT_EQ(it->second, key) << row.code;
    }
    if (auto [it, fresh] = byUsage.emplace(row.hidUsage, key); !fresh) {
      EXPECT_EQ(it->second, key) << row.hidUsage;
    }
    EXPECT_LT(row.pcKey.make, 0x80) << row.code;  // a make code, not a break code
  }
  // The HID keyboard page numbers letters and digits in order.
  for (char c = 'A'; c <= 'Z'; ++c)
    EXPECT_EQ(Pair(*pc::PcKeyOfHidUsage(4 + (c - 'A'))),
              Pair(*pc::PcKeyOfCode(std::string("Key") + c)))
        << c;
  for (int d = 1; d <= 10; ++d)
    EXPECT_EQ(Pair(*pc::PcKeyOfHidUsage(29 + d)),
              Pair(*pc::PcKeyOfCode("Digit" + std::to_string(d % 10))))
        << d;
  // A 102-key keyboard without Alt, Print Screen and Pause, plus the three Windows keys.
  EXPECT_EQ(pcKeys.size(), 102u - 4u + 3u);
}

TEST(HeldKeys, PressRepeatAndReleaseSendMakeAndBreakCodes) {
  pc::HeldKeys held;
  const pc::KeyCode ctrl = *pc::PcKeyOfCode("ControlLeft");
  const pc::KeyCode up = *pc::PcKeyOfCode("ArrowUp");
  EXPECT_EQ(held.Press(ctrl), (Bytes{0x1D}));
  EXPECT_EQ(held.Press(up), (Bytes{0xE0, 0x48}));
  // The desktop's repeat of a held key: the make code again, still one key held.
  EXPECT_EQ(held.Press(up), (Bytes{0xE0, 0x48}));
  EXPECT_EQ(held.Count(), 2u);
  EXPECT_EQ(held.Release(up), (Bytes{0xE0, 0xC8}));
  EXPECT_FALSE(held.IsHeld(up));
  EXPECT_TRUE(held.IsHeld(ctrl));
  // A release that the host sees twice, or of a key pressed before the page had the focus.
  EXPECT_EQ(held.Release(up), Bytes{});
  EXPECT_EQ(held.Release(*pc::PcKeyOfCode("KeyQ")), Bytes{});
  EXPECT_EQ(held.Release(ctrl), (Bytes{0x9D}));
  EXPECT_EQ(held.Count(), 0u);
}

TEST(HeldKeys, LeftAndRightCtrlAreTwoKeys) {
  pc::HeldKeys held;
  const pc::KeyCode left = *pc::PcKeyOfCode("ControlLeft");
  const pc::KeyCode right = *pc::PcKeyOfCode("ControlRight");
  held.Press(left);
  held.Press(right);
  EXPECT_EQ(held.Release(right), (Bytes{0xE0, 0x9D}));
  EXPECT_TRUE(held.IsHeld(left));
}

TEST(HeldKeys, FocusLossReleasesEveryKeyLastPressedFirst) {
  pc::HeldKeys held;
  held.Press(*pc::PcKeyOfCode("KeyA"));
  held.Press(*pc::PcKeyOfCode("ArrowRight"));
  held.Press(*pc::PcKeyOfCode("Space"));
  held.Press(*pc::PcKeyOfCode("KeyA"));  // a repeat does not move the key to the end
  EXPECT_EQ(held.ReleaseAll(), (Bytes{0xB9, 0xE0, 0xCD, 0x9E}));
  EXPECT_EQ(held.Count(), 0u);
  EXPECT_EQ(held.ReleaseAll(), Bytes{});
  // The keys can go down again afterwards.
  EXPECT_EQ(held.Press(*pc::PcKeyOfCode("KeyA")), (Bytes{0x1E}));
}

}  // namespace
