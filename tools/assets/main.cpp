// pojedynek-assets: writes the game's twelve data files and the PC's two character sets
// (pc-font.bin, pc-font-8x8.bin), and on request their previews.
//
//   pojedynek-assets OUTDIR [--previews DIR] [--sources DIR] [--sums]
//   pojedynek-assets --icons DIR
//
// Everything is drawn from the sources in this folder (pose table, costumes, palettes,
// scenery, glyph art), so the same sources always give the same bytes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "art.h"
#include "hosts/common/output_file.h"
#include "icons.h"
#include "pictures.h"
#include "previews.h"

namespace {

bool MakeFolder(const std::string& dir) {
  std::error_code made, ec;
  std::filesystem::create_directories(dir, made);
  if (std::filesystem::is_directory(dir, ec)) return true;
  const int error = std::filesystem::exists(dir, ec) ? ENOTDIR : made ? made.value() : ENOENT;
  std::fprintf(stderr, "%s\n", pc::WriteFailureLine("make", "the folder", dir, error).c_str());
  return false;
}

}  // namespace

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
      std::fprintf(stderr,
                   "usage: %s OUTDIR [--previews DIR] [--sources DIR] [--sums] [--icons DIR]\n",
                   argv[0]);
      return 2;
    }
  }
  if (out.empty() && previews.empty() && icons.empty()) {
    std::fprintf(stderr,
                 "usage: %s OUTDIR [--previews DIR] [--sources DIR] [--sums] [--icons DIR]\n",
                 argv[0]);
    return 2;
  }
  // Each file is checked as it is written (art::WriteFile): the first failure is said in one
  // line naming the file and the reason, and the run ends with pc::kWriteFailedStatus.
  try {
    if (!out.empty()) {
      if (!MakeFolder(out)) return pc::kWriteFailedStatus;
      for (const art::DataFile& file : art::DataFiles(sources)) {
        if (!art::WriteFile(out + "/" + file.name, file.bytes)) return pc::kWriteFailedStatus;
        if (sums) std::printf("%-13s %5u\n", file.name.c_str(), unsigned(art::ByteSum(file.bytes)));
      }
      for (const auto& [name, bytes] :
           {std::pair{"pc-font.bin", art::PcFontBytes(sources)},
            std::pair{"pc-font-8x8.bin", art::PcFont8x8Bytes(sources)}}) {
        if (!art::WriteFile(out + "/" + name, bytes)) return pc::kWriteFailedStatus;
      }
    }
    if (!previews.empty() && (!MakeFolder(previews) || !art::WritePreviews(previews, sources)))
      return pc::kWriteFailedStatus;
    if (!icons.empty() && (!MakeFolder(icons) || !art::WriteIcons(icons)))
      return pc::kWriteFailedStatus;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return pc::EndStandardOutput(0);
}
