// The twelve data files, in the order of the game's start-up check.
#include "fighters.h"
#include "palettes.h"
#include "pictures.h"

namespace art {

// Builds the contents in memory, pairing each name with its bytes; nothing is written here.
// `sources` is the directory for the intro picture's input and the font drawings. Back, life, sky
// and the five character sheets share the duel's colour table, while intro and window use their
// own.
std::vector<DataFile> DataFiles(const std::string& sources) {
  const ColourTable& duel = Duel().table;
  std::vector<DataFile> files;
  files.push_back({"back.dat", BmpBytes(BackPicture(), duel)});
  files.push_back({"intro.dat", BmpBytes(IntroPicture(sources), Intro().table)});
  files.push_back({"life.dat", BmpBytes(LifePicture(), duel)});
  for (int c = 0; c < 5; ++c)
    files.push_back({Characters()[size_t(c)].file, BmpBytes(RenderSheet(c), duel)});
  files.push_back({"sky.dat", BmpBytes(SkyPicture(), duel)});
  files.push_back({"window.dat", BmpBytes(WindowPicture(), Window().table)});
  files.push_back({"fontn.fnt", FontBytes(sources + "/fonts/normal.txt")});
  files.push_back({"fontb.fnt", FontBytes(sources + "/fonts/big.txt")});
  return files;
}

}  // namespace art
