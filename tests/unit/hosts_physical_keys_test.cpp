// The table of physical keys (browser key codes and USB HID usages) and the feed of held keys
// that turns the page's presses and releases into key transitions.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hosts/common/key_feed.h"
#include "hosts/common/physical_keys.h"
#include "pc/scancodes.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::pair<int, int> Pair(pc::PcKey k) { return {k.make, static_cast<int>(k.kind)}; }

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
      {"PrintScreen", "PrintScreen"},
      {"Pause", "Pause"},
      {"Minus", "Minus"},
      {"Equals", "Equal"},
      {"Backspace", "Backspace"},
      {"Tab", "Tab"},
      {"LeftBracket", "BracketLeft"},
      {"RightBracket", "BracketRight"},
      {"Semicolon", "Semicolon"},
      {"Quote", "Quote"},
      {"Backquote", "Backquote"},
      {"Backslash", "Backslash"},
      {"Comma", "Comma"},
      {"Period", "Period"},
      {"Slash", "Slash"},
      {"IntlBackslash", "IntlBackslash"},
      {"NumLock", "NumLock"},
      {"ScrollLock", "ScrollLock"},
      {"KeypadMultiply", "NumpadMultiply"},
      {"KeypadMinus", "NumpadSubtract"},
      {"KeypadPlus", "NumpadAdd"},
      {"KeypadPeriod", "NumpadDecimal"},
      {"KeypadSlash", "NumpadDivide"},
      {"Home", "Home"},
      {"End", "End"},
      {"Insert", "Insert"},
      {"Delete", "Delete"},
      {"LeftWindows", "MetaLeft"},
      {"RightWindows", "MetaRight"},
      {"Menu", "ContextMenu"},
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
  EXPECT_GE(compared, 90);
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
  EXPECT_EQ(pc::PcKeyOfCode("ArrowUp")->kind, pc::KeyKind::kExtended);
  EXPECT_EQ(pc::PcKeyOfCode("Numpad8")->kind, pc::KeyKind::kPlain);
  EXPECT_EQ(pc::PcKeyOfCode("ControlRight")->kind, pc::KeyKind::kExtended);
  EXPECT_EQ(pc::PcKeyOfCode("ControlLeft")->kind, pc::KeyKind::kPlain);
  // The two keys with sequences of their own.
  EXPECT_EQ(pc::PcKeyOfCode("PrintScreen")->kind, pc::KeyKind::kPrintScreen);
  EXPECT_EQ(pc::PcKeyOfCode("Pause")->kind, pc::KeyKind::kPause);
  EXPECT_EQ(pc::PcKeyOfHidUsage(70), pc::PcKeyOfCode("PrintScreen"));
  EXPECT_EQ(pc::PcKeyOfHidUsage(72), pc::PcKeyOfCode("Pause"));
}

TEST(PhysicalKeys, LeaveOutWhatIsNoPlainPcKey) {
  for (const char* code :
       {"AltLeft", "AltRight", "IntlYen", "IntlRo", "", "keya", "KeyA ", "Arrowup", "Unidentified"})
    EXPECT_FALSE(pc::PcKeyOfCode(code)) << code;
  for (int usage : {0, 1, 3, 102, 135, 226, 230, 232, 0x10004})
    EXPECT_FALSE(pc::PcKeyOfHidUsage(usage)) << usage;
}

// Browser codes and HID usages are two names of one physical key: both lead to the same PC
// key, and neither name stands for two different PC keys.
TEST(PhysicalKeys, CodesAndUsagesNameTheSameKeys) {
  std::map<std::string_view, std::pair<int, int>> byCode;
  std::map<int, std::pair<int, int>> byUsage;
  std::set<std::pair<int, int>> pcKeys;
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
  // A 102-key keyboard without the two Alt keys, plus the three Windows keys.
  EXPECT_EQ(pcKeys.size(), 102u - 2u + 3u);
}

// The page's keys through the feed of held keys, by their codes.
struct PageKeys {
  pc::KeyFeed feed;
  std::vector<pc::KeyTransition> out;
  void Down(const char* code) {
    const pc::PcKey keys[] = {*pc::PcKeyOfCode(code)};
    feed.Press(Input(code), keys, out);
  }
  void Up(const char* code) { feed.Release(Input(code), out); }
  static pc::KeyFeed::Input Input(std::string_view code) {
    for (const pc::PhysicalKey& row : pc::PhysicalKeys())
      if (row.code == code) return pc::KeyFeed::KeyboardInput(row.hidUsage);
    ADD_FAILURE() << code;
    return 0;
  }
  Bytes Take() {
    Bytes bytes;
    for (const pc::KeyTransition& t : out) {
      const Bytes b = t.down ? pc::PressBytes(t.key) : pc::ReleaseBytes(t.key);
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
    out.clear();
    return bytes;
  }
};

TEST(HeldKeys, PressAndReleaseSendMakeAndBreakCodesOnce) {
  PageKeys page;
  page.Down("ControlLeft");
  EXPECT_EQ(page.Take(), (Bytes{0x1D}));
  page.Down("ArrowUp");
  EXPECT_EQ(page.Take(), (Bytes{0xE0, 0x48}));
  // A browser's repeat of a held key is no new press: the keyboard repeats by itself.
  page.Down("ArrowUp");
  EXPECT_EQ(page.Take(), Bytes{});
  page.Up("ArrowUp");
  EXPECT_EQ(page.Take(), (Bytes{0xE0, 0xC8}));
  EXPECT_FALSE(page.feed.IsHeld(PageKeys::Input("ArrowUp")));
  EXPECT_TRUE(page.feed.IsHeld(PageKeys::Input("ControlLeft")));
  // A release that the host sees twice, or of a key pressed before the page had the focus.
  page.Up("ArrowUp");
  page.Up("KeyQ");
  EXPECT_EQ(page.Take(), Bytes{});
  page.Up("ControlLeft");
  EXPECT_EQ(page.Take(), (Bytes{0x9D}));
  EXPECT_FALSE(page.feed.AnyHeld());
}

TEST(HeldKeys, LeftAndRightCtrlAreTwoKeys) {
  PageKeys page;
  page.Down("ControlLeft");
  page.Down("ControlRight");
  page.Take();
  page.Up("ControlRight");
  EXPECT_EQ(page.Take(), (Bytes{0xE0, 0x9D}));
  EXPECT_TRUE(page.feed.IsHeld(PageKeys::Input("ControlLeft")));
}

TEST(HeldKeys, FocusLossReleasesEveryKeyLastPressedFirst) {
  PageKeys page;
  page.Down("KeyA");
  page.Down("ArrowRight");
  page.Down("Space");
  page.Down("KeyA");  // a repeat does not move the key to the end
  page.Take();
  page.feed.ReleaseAll(page.out);
  EXPECT_EQ(page.Take(), (Bytes{0xB9, 0xE0, 0xCD, 0x9E}));
  EXPECT_FALSE(page.feed.AnyHeld());
  page.feed.ReleaseAll(page.out);
  EXPECT_EQ(page.Take(), Bytes{});
  // The keys can go down again afterwards.
  page.Down("KeyA");
  EXPECT_EQ(page.Take(), (Bytes{0x1E}));
}

}  // namespace
