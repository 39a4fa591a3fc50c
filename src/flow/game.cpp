/*
 * Runs the game from start-up to exit, alternating options screen and duel until the player quits
 * or the window closes. StartUp takes the frame buffer, fonts, keyboard and sheets, and ShutDown
 * gives them back on both ways out of the loop. The data files are summed before graphics mode is
 * set, so a mismatch can still be reported as console text.
 */
#include "flow/game.h"

#include "duel/duel_drawing.h"
#include "duel/fight_screen.h"
#include "duel/records.h"
#include "flow/credits.h"
#include "flow/data_files.h"
#include "flow/intro.h"
#include "graphics/font.h"
#include "graphics/screen.h"
#include "options/options_screen.h"
#include "pc/pc.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"

namespace {
void WriteCredits() {
  ConsoleWriteLine(credits::kFirst);
  ConsoleWriteLine(credits::kSecond);
}
}  // namespace

void RunGame() {
  StartRunTime();
  InitGraphics();
  StartUp();
  try {
    PlayIntro();
    // Set once, outside the loop, so that settings last from one duel to the next.
    SetDefaultSettings();
    for (;;) {
      RunOptions();
      if (QuitRequested != 0) break;
      RunDuel();
    }
  } catch (const pc::CloseRequest&) {
    // The window was closed (or the terminal sent SIGINT or SIGTERM): leave as from the
    // options screen. The screen that was running has given back its pictures.
  }
  ShutDown();
  EndProgram(0);
}

void StartUp() {
  WriteCredits();
  ConsoleWriteLine("");
  DelayMs(1000);
  bool unchanged = true;
  for (const ExpectedSum& row : *CheckedSums) {
    if (FileByteSum(row.file) != row.sum) {
      unchanged = false;
      break;
    }
  }
  if (!unchanged) {
    ConsoleWriteLine(credits::kDataFilesChanged);
    EndProgram(0);
  }
  // Comes before the intro's dissolves and SetDefaultSettings, which both draw random numbers.
  SeedRandomFromClock();
  SetGraphicsMode();
  BackBuffer = static_cast<uint8_t*>(AllocateBlock(kFrameBytes));
  SetDrawTarget(BackBuffer);
  ClearBuffer(0);
  LoadFont("fontn.fnt", NormalFont);
  LoadFont("fontb.fnt", BigFont);
  InstallKeyboard();
  for (uint8_t c = 1; c <= 5; ++c) LoadCharacterSheet(c, CharacterSheets[c]);
}

// The sum wraps at 65536: 65530 plus a byte of 10 gives 4. A file that cannot be opened gives 0,
// as an empty one does.
uint16_t FileByteSum(std::string_view name) {
  uint16_t sum = 0;
  DataFile file;
  OpenDataFileTested(file, name);
  if (TakeFileStatus() != 0) return 0;
  std::array<uint8_t, 1000> buffer;
  uint16_t n = 0;
  // A short block ends the loop: 2500 bytes take reads of 1000, 1000 and 500, while exactly 2000
  // take a third read of 0.
  do {
    ReadDataBlock(file, buffer, &n);
    for (uint16_t i = 0; i < n; ++i) sum = static_cast<uint16_t>(sum + buffer[i]);
  } while (n == buffer.size());
  CloseDataFile(file);
  return sum;
}

void SetDefaultSettings() {
  for (uint8_t p = 1; p <= 2; ++p) {
    PlayerSettings& s = Players[p];
    s.look = 1;
    s.control = p;  // player 1 ctlComputer, player 2 ctlHuman
    s.lives = 5;
    // Draws 0 to 100 inclusive, the full range of the percentage tests in ChooseCommand.
    s.attack = static_cast<uint8_t>(RandomBelow(101));
    s.defence = static_cast<uint8_t>(RandomBelow(101));
    s.approach = static_cast<uint8_t>(RandomBelow(101));
  }
}

void ShutDown() {
  for (uint8_t c = 1; c <= 5; ++c) FreeCharacterSheet(CharacterSheets[c]);
  RestoreKeyboard();
  FreeFont(NormalFont);
  FreeFont(BigFont);
  SetTextMode();
  ReleaseBlock(BackBuffer, kFrameBytes);
  BackBuffer = nullptr;
  WriteCredits();
}

void LoadCharacterSheet(uint8_t character, Image& sheet) {
  if (character < 1 || character > 5) return;
  LoadImage(CharacterTable[character].sheetFile, sheet);
}

void FreeCharacterSheet(Image& sheet) { FreeImage(sheet); }
