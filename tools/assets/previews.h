// Previews of the data files for people: PNG pictures under docs/art.
#pragma once

#include <string>

namespace art {

// Writes every preview into dir; the fonts are read from the glyph art under sources.
bool WritePreviews(const std::string& dir, const std::string& sources);

}  // namespace art
