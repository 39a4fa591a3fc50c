/*
 * Turns the command line into a list of contestants, pairs each with itself and with those after
 * it, and has PlayPairings play the duels through a callback that derives each duel's seed and
 * settings from the tournament's seed, the pairing's index and the duel's number. The counts come
 * back by pairing index, are read through Tally, and are printed as a table, a summary per
 * contestant and a verdict on the rating words. Options are checked in full before the first duel;
 * a fault in them travels as an OptionError to RunTournament.
 */
#include "apps/duelsim/tournament.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/duelsim/duel_runner.h"
#include "apps/duelsim/workers.h"
#include "cli/command_line.h"
#include "duel/records.h"
#include "options/rating.h"

namespace duelsim {
namespace {

// The table's heading spells this figure out in its text, so the two have to change together.
constexpr double kSecondsPerFrame = 0.11;
// XORed into a duel's seed to start the generator that draws its settings, so that this generator
// does not start from the very number that seeds the fight. Another value would give other
// settings for the same --seed.
constexpr uint64_t kSettingsSalt = 0x5E771A65ull;

// Thrown while the options are parsed and caught in RunTournament. The message "help" is not a
// fault: it asks for the usage text and exit status 0.
struct OptionError {
  std::string message;
};

// One side of a pairing: a rating word whose settings are drawn anew for every duel, or fixed
// settings.
struct Contestant {
  std::string label;
  int word;  // index into RatingWords
  // When true, `settings` is never read; when false, `word` serves only the summary's rating
  // column and the verdict.
  bool drawn;
  // A fixed contestant carries 0 lives here; the --lives value goes into the copy made for each
  // duel.
  PlayerSettings settings;
};

// `a` is never greater than `b`, and the two are equal when a contestant meets itself. The
// pairing's place in the list is also the index of its counts and a part of its duels' seeds.
struct Pairing {
  uint32_t a, b;  // indices into the contestants
};

struct Options {
  uint32_t duels = 100;
  uint64_t seed = 1;
  // 0 means not given, which the option itself cannot say because it starts at 1; ParseOptions
  // then puts in the number of hardware threads.
  unsigned threads = 0;
  uint32_t maxFrames = 20000;
  uint8_t lives = 5;
  std::vector<Contestant> contestants;
  std::string pairingText;
};

// Turns an empty result of cli::Number into an OptionError that names the option and the range.
// For uint8_t bounds std::to_string promotes to int, so 100 appears as digits and not as a
// character.
template <class T>
T Number(std::string_view option, std::string_view word, T lowest, T highest) {
  const std::optional<T> value = cli::Number<T>(word, lowest, highest);
  if (!value) {
    throw OptionError{std::string(option) + " takes a number from " + std::to_string(lowest) +
                      " to " + std::to_string(highest) + ", not " + cli::Quoted(word)};
  }
  return *value;
}

// Sums of duels seen from one fighter, A: one pairing for a row of the table, all of a
// contestant's pairings with others for a row of the summary.
struct Tally {
  uint64_t duels = 0, winsA = 0, winsB = 0, draws = 0, noResults = 0, frames = 0;
  uint64_t Ended() const { return winsA + winsB + draws; }
  // The share of ended duels that A won, counting a draw as half.
  double Score() const {
    // Callers print a dash instead of this 0 when no duel ended. With 3 wins, 2 draws and 5 losses
    // the score is (3 + 1) / 10 = 0.4.
    return Ended() == 0 ? 0.0
                        : (static_cast<double>(winsA) + 0.5 * static_cast<double>(draws)) /
                              static_cast<double>(Ended());
  }
  // Adds a pairing's duels, A being the pairing's first fighter or its second.
  void Add(const PairingCounts& c, bool aFirst) {
    duels += uint64_t{c.firstWins} + c.secondWins + c.draws + c.noResults;
    // With `aFirst` false the same counts are told from the second fighter's side: 7 first wins
    // and 3 second wins become 3 wins and 7 losses.
    winsA += aFirst ? c.firstWins : c.secondWins;
    winsB += aFirst ? c.secondWins : c.firstWins;
    draws += c.draws;
    noResults += c.noResults;
    frames += c.frames;
  }
};

// ---- What fits -----------------------------------------------------------------------------
//
// A tournament keeps, while it runs, a pairing and its counts for every pairing and a
// contestant and its tally for every contestant; nothing per duel. It refuses, before the
// first duel, a contest whose pairings would take more than its memory budget.

constexpr uint64_t kMemoryBudget = uint64_t{1} << 30;
constexpr uint64_t kBytesPerPairing = sizeof(Pairing) + sizeof(PairingCounts);
constexpr uint64_t kBytesPerContestant = sizeof(Contestant) + sizeof(Tally);

// Every contestant meets every other and itself once.
constexpr uint64_t PairingsOf(uint64_t contestants) { return contestants * (contestants + 1) / 2; }

// Counts up to the largest contest within the budget; a single contestant is taken to fit without
// a test. The cost grows with every contestant, so the first size that is too large ends the
// search.
constexpr uint64_t LargestContest() {
  uint64_t n = 1;
  while ((n + 1) * kBytesPerContestant + PairingsOf(n + 1) * kBytesPerPairing <= kMemoryBudget) ++n;
  return n;
}

constexpr uint64_t kMaxContestants = LargestContest();
// The whole cube root of the limit, as v values make v * v * v contestants: a limit of 800 would
// give 9, because 729 fits and 1000 does not.
constexpr uint64_t kMaxGridValues = [] {
  uint64_t v = 1;
  while ((v + 1) * (v + 1) * (v + 1) <= kMaxContestants) ++v;
  return v;
}();
static_assert(kMaxContestants >= 9 * 9 * 9, "a grid of nine values must fit");
// RunTournament relies on this when it narrows positions in the contestant list to uint32_t.
static_assert(kMaxContestants < UINT32_MAX, "a pairing's indices are 32 bits");

std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A count exactly, or roughly when a double cannot hold it exactly.
std::string CountText(double count) {
  return count < 0x1p53 ? Format("%.0f", count) : Format("about %.3g", count);
}

// Throws OptionError when `what` ("--grid of 21 values"), which makes `contestants`
// contestants, does not fit. The count is a double: a long --grid makes more than 64 bits hold.
void CheckFits(const std::string& what, double contestants) {
  if (contestants <= static_cast<double>(kMaxContestants)) return;
  throw OptionError{what + " makes " + CountText(contestants) + " contestants and " +
                    CountText(contestants * (contestants + 1) / 2) + " pairings; at most " +
                    std::to_string(kMaxContestants) + " contestants (" +
                    std::to_string(PairingsOf(kMaxContestants)) + " pairings) fit in memory"};
}

Contestant Fixed(uint8_t attack, uint8_t defence, uint8_t approach) {
  const std::string_view word = RatingText(attack, defence, approach);
  // The search has no end of its own: it relies on RatingText answering with one of RatingWords.
  int index = 0;
  while (RatingWords[static_cast<std::size_t>(index)] != word) ++index;
  char label[32];
  std::snprintf(label, sizeof label, "a%u d%u p%u", unsigned{attack}, unsigned{defence},
                unsigned{approach});
  return Contestant{label, index, false,
                    PlayerSettings{1, ctlComputer, 0, attack, defence, approach}};
}

std::vector<Contestant> WordContestants() {
  std::vector<Contestant> contestants;
  for (std::size_t i = 0; i < RatingWords.size(); ++i)
    contestants.push_back(Contestant{std::string(RatingWords[i]), static_cast<int>(i), true, {}});
  return contestants;
}

std::vector<Contestant> GridContestants(std::string_view list) {
  std::vector<uint8_t> values;
  for (std::string_view v : cli::Split(list, ','))
    values.push_back(Number<uint8_t>("--grid", v, 0, 100));
  const auto v = static_cast<double>(values.size());
  // Comes before the reservation and the triple loop, so that a grid too large is refused before
  // it takes memory.
  CheckFits("--grid of " + std::to_string(values.size()) + " values", v * v * v);
  std::vector<Contestant> contestants;
  contestants.reserve(values.size() * values.size() * values.size());
  // The approach changes fastest: 0,100 gives a0 d0 p0, a0 d0 p100, a0 d100 p0 and so on, 8
  // contestants. A value listed twice is kept twice, and its contestants count as separate ones.
  for (uint8_t a : values)
    for (uint8_t d : values)
      for (uint8_t p : values) contestants.push_back(Fixed(a, d, p));
  return contestants;
}

std::vector<Contestant> ListedContestants(std::string_view list) {
  std::vector<Contestant> contestants;
  for (std::string_view item : cli::Split(list, ',')) {
    const std::vector<std::string_view> parts = cli::Split(item, '/');
    if (parts.size() != 3)
      throw OptionError{"--settings takes attack/defence/approach triples, not " +
                        cli::Quoted(item)};
    // One after the other, so that the first bad part is the one named.
    const auto attack = Number<uint8_t>("--settings", parts[0], 0, 100);
    const auto defence = Number<uint8_t>("--settings", parts[1], 0, 100);
    const auto approach = Number<uint8_t>("--settings", parts[2], 0, 100);
    contestants.push_back(Fixed(attack, defence, approach));
  }
  // Each triple makes one contestant, so unlike a grid the list can be built before it is
  // measured.
  CheckFits("--settings of " + std::to_string(contestants.size()) + " triples",
            static_cast<double>(contestants.size()));
  return contestants;
}

std::string Usage() {
  return "usage: duelsim tournament [--duels N] [--seed S] [--threads T] [--max-frames F]\n"
         "                          [--lives L] [--words | --grid V,V,... | --settings "
         "A/D/P,...]\n"
         "  --words      the nine rating words against each other; each duel draws both "
         "fighters'\n"
         "               settings among all settings of their word (the default)\n"
         "  --grid       every combination of attack, defence and approach from the values\n"
         "  --settings   the listed settings\n"
         "Every contestant meets every other and itself once. At most " +
         std::to_string(kMaxContestants) + " contestants\n(" +
         std::to_string(PairingsOf(kMaxContestants)) +
         " pairings) fit in memory: a --grid of up to " + std::to_string(kMaxGridValues) +
         " values, or " + std::to_string(kMaxContestants) + " --settings.\n";
}

// Walks the words once from left to right and throws at the first fault, so --help counts only if
// nothing before it was faulty. An option given twice keeps its last value, except for the three
// that choose the contestants.
Options ParseOptions(const std::vector<std::string>& args) {
  Options options;
  bool pairingsChosen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view option = args[i];
    if (option == "--help" || option == "-h") throw OptionError{"help"};
    // Takes the word after the option and moves the loop's index past it, so that it is not read
    // as an option itself.
    const auto value = [&]() -> std::string_view {
      if (i + 1 >= args.size()) throw OptionError{std::string(option) + " needs a value"};
      return args[++i];
    };
    // Called before the option's value is read, so a second choice is refused as such even if its
    // value is missing or bad. Giving the same option twice counts as a second choice too.
    const auto choose = [&] {
      if (pairingsChosen) throw OptionError{"choose one of --words, --grid and --settings"};
      pairingsChosen = true;
    };
    if (option == "--duels") {
      options.duels = Number<uint32_t>(option, value(), 1, 10000000);
    } else if (option == "--seed") {
      options.seed = Number<uint64_t>(option, value(), 0, UINT64_MAX);
    } else if (option == "--threads") {
      options.threads = Number<unsigned>(option, value(), 1, 1024);
    } else if (option == "--max-frames") {
      options.maxFrames = Number<uint32_t>(option, value(), 1, 100000000);
    } else if (option == "--lives") {
      options.lives = Number<uint8_t>(option, value(), 1, 255);
    } else if (option == "--words") {
      choose();
      options.contestants = WordContestants();
      options.pairingText = "the nine rating words";
    } else if (option == "--grid") {
      choose();
      const std::string_view list = value();
      options.contestants = GridContestants(list);
      options.pairingText = "the settings grid " + std::string(list);
    } else if (option == "--settings") {
      choose();
      options.contestants = ListedContestants(value());
      options.pairingText = "the listed settings";
    } else {
      throw OptionError{"unknown option " + cli::Quoted(option)};
    }
  }
  if (!pairingsChosen) {
    options.contestants = WordContestants();
    options.pairingText = "the nine rating words";
  }
  // hardware_concurrency may answer 0 when the number is not known, hence the lower bound of 1.
  if (options.threads == 0) options.threads = std::max(1u, std::thread::hardware_concurrency());
  return options;
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Duels, wins of A, wins of B, draws and no results, in the table's columns.
std::string Counts(const Tally& t) {
  char counts[96];
  std::snprintf(counts, sizeof counts, "%7llu %7llu %7llu %7llu %8llu",
                static_cast<unsigned long long>(t.duels), static_cast<unsigned long long>(t.winsA),
                static_cast<unsigned long long>(t.winsB), static_cast<unsigned long long>(t.draws),
                static_cast<unsigned long long>(t.noResults));
  return counts;
}

std::string MeanLength(const Tally& t) {
  // The dashes fill the same 11 and 9 columns as the two numbers. For 3000 frames over 10 ended
  // duels those are 300.0 and 33.0.
  if (t.Ended() == 0) return "          -        -";
  const double frames = static_cast<double>(t.frames) / static_cast<double>(t.Ended());
  return Format("%11.1f", frames) + Format("%9.1f", frames * kSecondsPerFrame);
}

// Shows progress on standard error once the run has taken more than two seconds: one line
// rewritten in place on a terminal, a line every few seconds into a log.
class Progress {
 public:
  // Only std::cerr can count as a terminal, since isatty asks about the process's standard error;
  // another stream gets whole lines. `last_` can copy `start_` because `start_` is declared before
  // it.
  Progress(std::ostream& err, uint64_t total)
      : err_(err),
        total_(total),
        terminal_(&err == &std::cerr && isatty(STDERR_FILENO) == 1),
        start_(std::chrono::steady_clock::now()),
        last_(start_) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // The rewritten line has no newline of its own; this ends it so that the next output starts on a
  // fresh line.
  ~Progress() {
    if (shown_ && terminal_) err_ << "\n" << std::flush;
  }
  void Update(uint64_t done) {
    const auto now = std::chrono::steady_clock::now();
    const auto every = terminal_ ? std::chrono::milliseconds(250) : std::chrono::milliseconds(5000);
    // The interval applies only after the first report, which therefore comes at the first call
    // past two seconds.
    if (now - start_ < std::chrono::seconds(2) || (shown_ && now - last_ < every)) return;
    last_ = now;
    shown_ = true;
    char text[96];
    std::snprintf(text, sizeof text, "duelsim tournament: %llu of %llu duels (%.0f%%)",
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                  100.0 * static_cast<double>(done) / static_cast<double>(total_));
    err_ << (terminal_ ? "\r" : "") << text << (terminal_ ? "" : "\n") << std::flush;
  }

 private:
  std::ostream& err_;
  uint64_t total_;
  bool terminal_;
  std::chrono::steady_clock::time_point start_, last_;
  bool shown_ = false;
};

}  // namespace

int RunTournament(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options options;
  try {
    options = ParseOptions(args);
  } catch (const OptionError& e) {
    if (e.message == "help") {
      out << Usage();
      return 0;
    }
    err << "duelsim tournament: " << cli::Printable(e.message)
        << " (see duelsim tournament --help)\n";
    return 2;
  }

  const std::vector<Contestant>& contestants = options.contestants;
  std::vector<Pairing> pairings;
  pairings.reserve(PairingsOf(contestants.size()));
  // For 3 contestants the order is 0-0, 0-1, 0-2, 1-1, 1-2, 2-2. It decides each pairing's index
  // and with it the seeds, so another order would give another tournament for the same --seed.
  for (std::size_t a = 0; a < contestants.size(); ++a)
    for (std::size_t b = a; b < contestants.size(); ++b)
      pairings.push_back({static_cast<uint32_t>(a), static_cast<uint32_t>(b)});

  // Contestant A takes the left side in the even duels and the right side in the odd ones;
  // each duel is told as it went for A.
  const uint32_t duels = options.duels;
  // Takes all that varies from `p` and `d`, so a duel's seed and settings do not depend on which
  // worker plays it or when.
  const auto play = [&](uint64_t p, uint32_t d) {
    const uint64_t seed = DuelSeed(options.seed, p, d);
    SettingsRandom settingsRandom{seed ^ kSettingsSalt};
    const auto settingsOf = [&](const Contestant& c) {
      if (c.drawn) return SettingsForWord(c.word, settingsRandom, options.lives);
      PlayerSettings s = c.settings;
      s.lives = options.lives;
      return s;
    };
    // A draws before B from the one generator, in odd duels too; exchanging the two lines would
    // change the settings drawn for a given seed.
    const PlayerSettings a = settingsOf(contestants[pairings[p].a]);
    const PlayerSettings b = settingsOf(contestants[pairings[p].b]);
    if (d % 2 == 0) return PlayDuel(a, b, seed, options.maxFrames);
    DuelResult r = PlayDuel(b, a, seed, options.maxFrames);
    // In an odd duel A fought on the right, so outRightWins is A's win and is told as outLeftWins.
    // Draws and no results have no side and stay as they are.
    if (r.outcome == outLeftWins || r.outcome == outRightWins)
      r.outcome = r.outcome == outLeftWins ? outRightWins : outLeftWins;
    return r;
  };

  // Filled inside the block and read after it. The block ends the life of `progress`, which closes
  // its line before the table begins.
  std::optional<SharedCounts> counts;
  {
    Progress progress(err, pairings.size() * duels);
    // std::bad_alloc derives from std::exception, so its handler has to stand first to let it pass
    // on to the caller.
    try {
      counts.emplace(PlayPairings(pairings.size(), duels, options.threads, play,
                                  [&](uint64_t done) { progress.Update(done); }));
    } catch (const std::bad_alloc&) {
      throw;  // said by the program in its own words
    } catch (const std::exception& e) {
      err << "duelsim tournament: " << e.what() << "\n";
      return 1;
    }
  }
  const auto byPairing = [&](std::size_t p) {
    Tally t;
    t.Add((*counts)[p], true);
    return t;
  };
  std::vector<Tally> byContestant(contestants.size());
  for (std::size_t p = 0; p < pairings.size(); ++p) {
    const Pairing& pairing = pairings[p];
    // A contestant's duels against itself would add each win as a loss too and pull its score
    // towards one half, so they are left out.
    if (pairing.a != pairing.b) {
      byContestant[pairing.a].Add((*counts)[p], true);
      byContestant[pairing.b].Add((*counts)[p], false);
    }
  }

  // 9 holds the heading "fighter" and two spaces; a label such as "a100 d100 p100" widens the
  // column to 16.
  std::size_t width = 9;
  for (const Contestant& c : contestants) width = std::max(width, c.label.size() + 2);

  // The table goes out as it is made: a large contest's would be a large string.
  std::ostream& table = out;
  table << "duelsim tournament: " << options.pairingText << ", " << pairings.size()
        << " pairings x " << duels << " duels, seed " << options.seed << ", " << int{options.lives}
        << " lives, no result after " << options.maxFrames << " frames\n";
  // The first contestant speaks for all, since one option makes the whole list and none mixes
  // drawn and fixed contestants.
  if (!contestants.empty() && contestants.front().drawn) {
    table << "Each duel draws both fighters' settings among all settings of their rating word.\n";
  }
  table << "A and B change sides from one duel to the next. Mean lengths count the duels that "
           "ended; a frame is 0.11 s of play.\n\n";

  table << Padded("A", width) << Padded("B", width)
        << "  duels  A wins  B wins   draws  no res.  A score  mean frames   mean s\n";
  for (std::size_t p = 0; p < pairings.size(); ++p) {
    const Tally t = byPairing(p);
    table << Padded(contestants[pairings[p].a].label, width)
          << Padded(contestants[pairings[p].b].label, width) << Counts(t)
          << (t.Ended() == 0 ? std::string("        -") : Format("%8.1f%%", 100.0 * t.Score()))
          << "  " << MeanLength(t) << "\n";
  }

  // A lone contestant has met only itself, and its tally here would be empty.
  if (contestants.size() > 1) {
    table << "\nEach fighter against all the others:\n";
    table << Padded("fighter", width) << Padded("rating", 16)
          << "  duels    wins  losses   draws  no res.    score\n";
    for (std::size_t c = 0; c < contestants.size(); ++c) {
      // `winsB` holds the other fighters' wins here, so Counts prints it under "losses".
      const Tally& t = byContestant[c];
      table << Padded(contestants[c].label, width)
            << Padded(std::string(RatingWords[static_cast<std::size_t>(contestants[c].word)]), 16)
            << Counts(t)
            << (t.Ended() == 0 ? std::string("        -") : Format("%8.1f%%", 100.0 * t.Score()))
            << "\n";
    }
  }

  // The verdict: in how many pairings of different rating words the higher word won more.
  int compared = 0, higherWon = 0, higherLost = 0;
  for (std::size_t p = 0; p < pairings.size(); ++p) {
    const Contestant& a = contestants[pairings[p].a];
    const Contestant& b = contestants[pairings[p].b];
    const Tally t = byPairing(p);
    // Passes over self-pairings, different settings with the same word, and pairings in which no
    // duel ended.
    if (a.word == b.word || t.Ended() == 0) continue;
    // The word further on in RatingWords counts as the higher one.
    const uint64_t higherWins = a.word > b.word ? t.winsA : t.winsB;
    const uint64_t lowerWins = a.word > b.word ? t.winsB : t.winsA;
    // A pairing with equal wins is compared but neither won nor lost, so it lowers the share, and
    // the two counts need not add up to `compared`.
    ++compared;
    if (higherWins > lowerWins) ++higherWon;
    if (higherWins < lowerWins) ++higherLost;
  }
  table << "\nVerdict: ";
  if (compared == 0) {
    table << "no pairing of different rating words ended a duel; nothing to compare.\n";
  } else {
    const double share = static_cast<double>(higherWon) / compared;
    table << "the higher rating word won more duels in " << higherWon << " of " << compared
          << " pairings of different words" << Format(" (%.0f%%)", 100.0 * share)
          << " and fewer in " << higherLost << ": ";
    // If all pairings of the nine different words count, there are 9 * 8 / 2 = 36: 27 won give
    // 0.75 and "yes", 19 give 0.53 and "mostly", 18 give exactly 0.5 and "no".
    if (share >= 0.75) {
      table << "yes, a higher rating word wins more often.\n";
    } else if (share > 0.5) {
      table << "mostly, a higher rating word tends to win more often.\n";
    } else {
      table << "no, a higher rating word does not win more often.\n";
    }
  }
  out << std::flush;
  return 0;
}

}  // namespace duelsim
