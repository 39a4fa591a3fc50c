// The pictures of the game, each with its colour table, and the twelve files made of them.
#pragma once

#include <string>
#include <vector>

#include "art.h"

namespace art {

Picture BackPicture();  // 320x200, the fight scenery; key colour where the sky shows
Picture SkyPicture();   // 500 wide, repeating every 180 columns
Picture LifePicture();  // one life marker
// 320x1000: five pictures of 320x200, one above the other; its titles use the big font.
Picture IntroPicture(const std::string& sources);
Picture WindowPicture();  // 320x200, the option screen's background

struct DataFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The twelve files in the order of the game's start-up check.
std::vector<DataFile> DataFiles(const std::string& sources);

}  // namespace art
