// pojedynek-assets: writes the game's twelve data files and the PC's two character sets
// (pc-font.bin, pc-font-8x8.bin), and on request their previews.
//
//   pojedynek-assets OUTDIR [--previews DIR] [--sources DIR] [--sums]
//   pojedynek-assets --icons DIR
//
// Everything is drawn from the sources in this folder (pose table, costumes, palettes,
// scenery, glyph art), so the same sources always give the same bytes.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "art.h"
#include "icons.h"
#include "pictures.h"
#include "previews.h"

int main(int argc, char** argv) {
  std::string out, previews, icons, sources = POJEDYNEK_ASSETS_SOURCE_DIR;
  bool sums = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--previews") && i + 1 < argc) {
      previews = argv[++i];
    } else if (!std::strcmp(argv[i], "--sources") && i + 1 < argc) {
      sources = argv[++i];
    } else if (!std::strcmp(argv[i], "--icons") && i + 1 < argc) {
      icons = argv[++i];
    } else if (!std::strcmp(argv[i], "--sums")) {
      sums = true;
    } else if (argv[i][0] != '-' && out.empty()) {
      out = argv[i];
    } else {
      std::fprintf(stderr, "usage: %s OUTDIR [--previews DIR] [--sources DIR] [--sums] [--icons DIR]\n", argv[0]);
      return 2;
    }
  }
  if (out.empty() && previews.empty() && icons.empty()) {
    std::fprintf(stderr, "usage: %s OUTDIR [--previews DIR] [--sources DIR] [--sums] [--icons DIR]\n", argv[0]);
    return 2;
  }
  try {
    if (!out.empty()) {
      std::filesystem::create_directories(out);
      for (const art::DataFile& file : art::DataFiles(sources)) {
        if (!art::WriteFile(out + "/" + file.name, file.bytes)) {
          std::fprintf(stderr, "cannot write %s/%s\n", out.c_str(), file.name.c_str());
          return 1;
        }
        if (sums) std::printf("%-13s %5u\n", file.name.c_str(), unsigned(art::ByteSum(file.bytes)));
      }
      for (const auto& [name, bytes] :
           {std::pair{"pc-font.bin", art::PcFontBytes(sources)},
            std::pair{"pc-font-8x8.bin", art::PcFont8x8Bytes(sources)}}) {
        if (!art::WriteFile(out + "/" + name, bytes)) {
          std::fprintf(stderr, "cannot write %s/%s\n", out.c_str(), name);
          return 1;
        }
      }
    }
    if (!previews.empty()) {
      std::filesystem::create_directories(previews);
      if (!art::WritePreviews(previews, sources)) {
        std::fprintf(stderr, "cannot write the previews into %s\n", previews.c_str());
        return 1;
      }
    }
    if (!icons.empty() && !art::WriteIcons(icons)) {
      std::fprintf(stderr, "cannot write the icons into %s\n", icons.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
