// The two credit texts, written to the console at start and again at the end. Lines inside
// one text are separated by a carriage return and line feed.
#pragma once

#include <string_view>

namespace credits {
inline constexpr std::string_view kWebAddress = "http://pojedynek.example.org/";
inline constexpr std::string_view kEmailAddress = "autorzy@pojedynek.example.org";

inline constexpr std::string_view kFirst =
    "Na podstawie gry \"Starcie na mieczu\"\r\n"
    "ktora stworzyla Pracownia Gier Polnocnych.\r\n"
    "Napisal zespol Pojedynku.\r\n"
    "POJEDYNEK";
inline constexpr std::string_view kSecond =
    "Najnowsza wersja gry: http://pojedynek.example.org/\r\n"
    "Pisz do nas (po polsku lub angielsku): autorzy@pojedynek.example.org";

inline constexpr std::string_view kDataFilesChanged =
    "Gra zostala scrakowana\r\nProsze sciagnac gre ponownie";
}  // namespace credits
