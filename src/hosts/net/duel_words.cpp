/*
 * Puts the endings, states and failures of a network duel into words for the player. Some
 * functions return Polish text alone; the others return a Said, filled with the English line first
 * and its Polish second, so the order inside the braces matters. The functions keep no state and
 * build each string from their arguments, so they can be called in any order. Failure reasons
 * arrive as English text, and PolishReason finds their Polish by searching a table; the messages
 * that quote a reason go through it for their second half. The Polish is spelt without its
 * accented letters, which keeps the strings plain ASCII.
 */
#include "hosts/net/duel_words.h"

namespace pc::net {

namespace {

// Seat 1 is the right player and 0 the left. Any other number, such as the -1 that
// DuelEvent::endSeat starts with, gives "one of the players", so an unknown seat still makes a
// proper sentence. `capital` is for a name that opens the sentence.
std::string SeatName(int seat, bool capital) {
  if (seat == 1) return capital ? "Prawy gracz" : "prawy gracz";
  if (seat == 0) return capital ? "Lewy gracz" : "lewy gracz";
  return capital ? "Jeden z graczy" : "jeden z graczy";
}

}  // namespace

std::string EndWords(EndCause cause, bool watching, int seat) {
  // A seated player has just one opponent, so `seat` counts only for a watcher, who has to be told
  // which of the two it was.
  const std::string who = watching ? SeatName(seat, true) : "Drugi gracz";
  switch (cause) {
    // An ending without a cause shares the words of this machine's own leaving.
    case EndCause::kNone:
    case EndCause::kThisLeft:
      return watching ? "Koniec ogladania." : "Gra zamknieta.";
    case EndCause::kGameEnded:
      return "Gra sie skonczyla.";
    case EndCause::kOtherClosed:
      return watching ? who + " wyszedl." : who + " zamknal gre.";
    case EndCause::kOtherStopped:
      return who + " przerwal gre przed jej koncem.";
    case EndCause::kOtherSilent:
      // A watcher hears of the players together here, so the seat is not named.
      return watching ? "Od graczy nic nie przyszlo od 10 s."
                      : "Od drugiego gracza nic nie przyszlo od 10 s.";
    case EndCause::kOtherGone:
      return who + " stracil polaczenie.";
    case EndCause::kConnectionLost:
      return "Polaczenie zostalo zerwane.";
    case EndCause::kRelayClosed:
      return "Przekaznik zamknal pokoj albo przestal dzialac.";
    case EndCause::kPicturesDiffer:
      return "Obrazy obu komputerow sie roznia: gra przerwana.";
    case EndCause::kBroken:
      return watching ? "Przekaznik przyslal cos, czego nie da sie ogladac."
                      : "Drugi komputer przyslal cos niezgodnego z gra.";
  }
  // A cause that matches no case above comes out here, so the caller gets a sentence for every
  // value.
  return "Gra przez siec sie skonczyla.";
}

// `seat` is not read for a watcher, so its value does not matter then.
std::string WhoWords(bool watching, Seat seat) {
  if (watching) return "Ogladasz pojedynek przez siec.";
  return seat == Seat::kLeft ? "Gra przez siec: grasz LEWYM wojownikiem (Gracz 1)."
                             : "Gra przez siec: grasz PRAWYM wojownikiem (Gracz 2).";
}

// The left seat sets the options for both machines, so the right player is told what to ask of the
// other, and a watcher only who does it.
std::string OptionsHint(bool watching, Seat seat) {
  if (watching) return "Opcje ustawia lewy gracz.";
  return seat == Seat::kLeft
             ? "Opcje ustawiasz ty: dla obu graczy wybierz \"Kontrola: Czlowiek\"."
             : "Opcje ustawia drugi gracz: dla ciebie musi wybrac \"Kontrola: Czlowiek\".";
}

// Adding 500 before the division rounds to the nearest millisecond: 49 600 us gives 50 100 / 1000
// = 50, while 49 499 us gives 49.
std::string DelayWords(uint64_t delayUs) {
  return "siec: opoznienie " + std::to_string((delayUs + 500) / 1000) + " ms";
}

}  // namespace pc::net

namespace pc::net {

namespace {

// A reason the network layer gives in English, by a piece of it, and its Polish. The first
// row whose piece the reason holds gives the words, so the particular rows stand before the
// general ones: the refusals of the other machine before "refused", those of the relay before
// "the relay".
struct ReasonRow {
  // Matched as a substring, case included, so rewording an English reason elsewhere can silently
  // lose its row here.
  std::string_view piece;
  // May hold the mark {code}, which PolishReason fills in.
  std::string_view pl;
};
// The order of the rows decides, not where a piece stands in the reason: a text with both "cannot
// reach the relay" and "Connection refused" gets the words of the latter, whose row is earlier.
// Short pieces such as "sent" match inside longer words too, so a new row has to go before any row
// whose piece its reasons might also contain.
constexpr ReasonRow kReasons[] = {
    // The player's own slips, which the lines after them would name less well.
    {"add --relay", "kod pokoju idzie z adresem przekaznika (--relay)"},
    {"no game is open there", "nikt tam nie czeka na gre: nie otwarto jej albo juz sie zaczela"},
    // The other machine's or the relay's answers to a player who comes too late.
    {"the room is full", "pokoj jest pelny; jego pojedynek mozna ogladac"},
    {"its duel has started", "pokoj jest pelny; jego pojedynek mozna ogladac"},
    {"already has its second player", "pokoj jest pelny; jego pojedynek mozna ogladac"},
    {"has begun", "gra juz sie zaczela z innym graczem"},
    {"busy with", "gra ma teraz za duzo polaczen; sprobuj za chwile"},
    {"as many watchers as it takes", "pokoj ma juz tylu widzow, ilu moze miec"},
    // What the room's code is.
    {"room codes never use", "kody pokoi nie maja takich liter; kod to {code}"},
    {"is not a room code", "to nie jest kod pokoju; kod to {code}"},
    {"no room", "nie ma pokoju o tym kodzie"},
    {"too far to be watched", "pojedynek trwa za dlugo, by go ogladac od poczatku"},
    // The machines cannot play together.
    {"the machines differ: the build", "komputery maja rozne wersje gry"},
    {"the machines differ: the data file", "komputery maja rozne pliki danych gry"},
    {"the machines differ", "komputery sa ustawione inaczej (pamiec)"},
    {"speaks protocol version", "drugi komputer ma inna wersje gry"},
    {"protocol version", "inna wersja gry"},
    {"it opens a game too", "tam tez ktos otwiera gre"},
    {"it joins too", "tam tez ktos dolacza; nikt nie otworzyl gry"},
    {"cannot be watched", "tego pojedynku nie da sie ogladac"},
    // Nobody there, or nobody answering.
    {"Connection refused", "nikt tam nie odpowiada (polaczenie odrzucone)"},
    {"not known", "nie ma komputera o tej nazwie"},
    {"name was not found", "nie ma komputera o tej nazwie"},
    {"has no address", "nie ma komputera o tej nazwie"},
    {"not HOST", "to nie jest adres komputera"},
    {"unreachable", "nie ma drogi do tego komputera"},
    {"the connection was given up", "gra zostala zamknieta"},
    {"cannot reach the relay", "nie mozna polaczyc sie z przekaznikiem"},
    {"cannot reach", "nie mozna polaczyc sie z tym komputerem"},
    {"did not answer a Ping", "drugi komputer przestal odpowiadac"},
    {"answered a Ping with the wrong token", "drugi komputer odpowiada niezgodnie z gra"},
    {"no Hello within", "drugi komputer nic nie przyslal"},
    {"nothing came", "drugi komputer nic nie przyslal"},
    {"no answer within", "nie ma odpowiedzi"},
    {"did not answer within", "przekaznik nie odpowiada"},
    {"nobody joined", "nikt nie dolaczyl na czas"},
    {"nobody entered", "nikt nie dolaczyl na czas"},
    {"did not start within", "pojedynek sie nie zaczal na czas"},
    // The player's own end, the other's, the relay's.
    {"the game was closed", "gra zostala zamknieta"},
    {"the other player left", "drugi gracz wyszedl"},
    {"the other player refused", "drugi komputer odmowil gry"},
    {"the relay is shutting down", "przekaznik konczy prace"},
    {"the relay closed the room", "przekaznik zamknal pokoj"},
    {"the connection to the relay was lost", "polaczenie z przekaznikiem zostalo zerwane"},
    {"the connection to the relay failed", "polaczenie z przekaznikiem zostalo zerwane"},
    {"the relay closed the connection", "przekaznik zamknal polaczenie"},
    {"the relay: the other player closed the connection", "przekaznik zamknal polaczenie"},
    {"the relay refused", "przekaznik odmowil"},
    {"the relay", "przekaznik odpowiada niezgodnie z gra"},
    {"the input delay", "zle opoznienie (--delay)"},
    {"closed the connection", "drugi komputer zamknal polaczenie"},
    {"was lost", "polaczenie zostalo zerwane"},
    {"the connection failed", "polaczenie zostalo zerwane"},
    {"Connection reset", "polaczenie zostalo zerwane"},
    {"Broken pipe", "polaczenie zostalo zerwane"},
    {"sent", "drugi komputer przyslal cos niezgodnego z gra"},
    {"--host", "nie mozna czekac na tym porcie"},
};

}  // namespace

// Walks the table from the top and returns at the first hit. The result has no capital and no full
// stop, because callers set it after a colon and add their own ending.
std::string PolishReason(std::string_view en) {
  for (const ReasonRow& row : kReasons) {
    if (en.find(row.piece) == std::string_view::npos) continue;
    // The row is a view of constant text, so a copy is needed before the mark can be replaced.
    std::string pl(row.pl);
    // What a code is, from the alphabet the codes are made of.
    if (const std::size_t at = pl.find("{code}"); at != std::string::npos) {
      // 6 is the length of "{code}". Only the first mark in a row is replaced. The count and the
      // letters come from the room code's own constants, so the words follow if those change.
      pl.replace(at, 6,
                 std::to_string(kRoomCodeLetters) + " liter sposrod " + std::string(kRoomAlphabet));
    }
    return pl;
  }
  // No piece was found, as with an empty reason: the answer is a general "connection error", never
  // an empty string.
  return "blad polaczenia";
}

// True for an empty line. A newline passes, so texts of several lines can be checked whole, but a
// tab or a carriage return does not.
bool PlainAscii(std::string_view line) {
  for (const char c : line) {
    // The cast makes the test the same whether plain char is signed or not: a byte 0xC4 counts as
    // 196 and fails the upper bound.
    const auto code = static_cast<unsigned char>(c);
    if ((code < 0x20 || code >= 0x7F) && c != '\n') return false;
  }
  return true;
}

// With no address known, both languages fall back to speaking of this machine's address in
// general.
Said WaitingOnPort(uint16_t port, const std::vector<std::string>& addresses) {
  std::string where;
  // The separator goes in only once something has been joined, so two addresses give "a, b" and
  // one gives "a".
  for (const std::string& address : addresses) where += (where.empty() ? "" : ", ") + address;
  const std::string p = std::to_string(port);
  return {"waiting for the other player on port " + p + " (give them " +
              (where.empty() ? "this machine's address" : where) + ")",
          "Czekam na drugiego gracza na porcie " + p + " (podaj mu " +
              (where.empty() ? "adres tego komputera" : "adres: " + where) + ")"};
}

Said JoiningAt(std::string_view address) {
  // The view is made a std::string first, because a literal and a string_view cannot be joined
  // with +.
  return {"joining " + std::string(address), "Lacze sie z " + std::string(address)};
}

Said ConnectingToRelay(std::string_view relay) {
  return {"connecting to the relay " + std::string(relay),
          "Lacze sie z przekaznikiem " + std::string(relay)};
}

// Spreads a code out for reading aloud or copying: one space between letters and three at the
// middle.
std::string SpacedCode(std::string_view code) {
  std::string spaced;
  // Rounded up, so an odd code has its longer part first: six letters come out as "A B C   D E F",
  // five as "A B C   D E". An empty code gives an empty string.
  const std::size_t half = (code.size() + 1) / 2;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i > 0) spaced += i == half ? "   " : " ";
    spaced += code[i];
  }
  return spaced;
}

Said RoomOpened(std::string_view code, std::string_view join) {
  const std::string c(code);
  // Without a command to pass on, the message speaks of the code and a link instead, and stays on
  // one line in both languages.
  if (join.empty()) {
    return {"room " + c + ": the other player joins with its code or the link",
            "Kod pokoju: " + c + " - drugi gracz wpisuje go albo otwiera link"};
  }
  // Here the Polish text runs over several lines with the code set apart, while the English stays
  // a single line with the code unspaced.
  return {"room " + c + ": the other player joins with " + std::string(join),
          "Pokoj otwarty. Kod pokoju:\n\n        " + SpacedCode(code) +
              "\n\nDrugi gracz dolacza z tym kodem: " + std::string(join)};
}

// A watcher's text uses neither the seat nor the round trip.
Said Connected(bool watching, Seat seat, uint64_t delayUs, uint64_t roundTripUs) {
  // Cut to whole milliseconds, not rounded as in DelayWords: 49 999 us reads 49 here.
  const std::string delay = std::to_string(delayUs / 1000) + " ms";
  if (watching) {
    return {"watching: the duel has started, input delay " + delay,
            "Ogladasz: pojedynek sie zaczal, opoznienie " + delay};
  }
  const bool left = seat == Seat::kLeft;
  // The round trip keeps one decimal, also cut: 12 345 us gives 12, then 345 / 100 = 3, so "12.3".
  // Starting from a std::string makes each + join text.
  return {std::string("connected: the ") + (left ? "left" : "right") + " player, input delay " +
              delay + " (round trip " + std::to_string(roundTripUs / 1000) + "." +
              std::to_string(roundTripUs % 1000 / 100) + " ms)",
          std::string("Polaczono: grasz ") + (left ? "LEWYM" : "PRAWYM") +
              " wojownikiem, opoznienie " + delay};
}

Said ConnectedTo(std::string_view peer) {
  return {"connected to " + std::string(peer) + ", waiting for the other player's answer",
          "Polaczono z " + std::string(peer) + ", czekam na odpowiedz drugiego gracza"};
}

Said EnteredRoom(std::string_view code, bool watching) {
  const std::string c(code);
  if (watching) {
    return {"watching room " + c + ", waiting for its duel to start",
            "Ogladam pokoj " + c + ", czekam na poczatek pojedynku"};
  }
  return {"entered room " + c + ", waiting for the other player's answer",
          "Jestem w pokoju " + c + ", czekam na odpowiedz drugiego gracza"};
}

// `gaveUp` changes only the opening words. The English half carries the reason as given, the
// Polish half its translation.
Said RefusedCaller(std::string_view peer, bool gaveUp, std::string_view why) {
  const std::string p(peer);
  return {(gaveUp ? "gave up the connection from " : "refused a connection from ") + p + ": " +
              std::string(why),
          (gaveUp ? "Zerwane polaczenie z " : "Odrzucone polaczenie z ") + p + ": " +
              PolishReason(why)};
}

Said RefusedEntrant(std::string_view why) {
  return {"refused the player who entered: " + std::string(why),
          "Odrzucony gracz, ktory wszedl do pokoju: " + PolishReason(why)};
}

Said EntrantLeft() {
  return {"the player who entered left before the duel; waiting again",
          "Gracz, ktory wszedl do pokoju, wyszedl przed pojedynkiem; czekam dalej"};
}

// Compares nothing itself: the caller has already settled on `chosenUs`. All three times are cut
// to whole milliseconds.
Said DelayRaised(uint64_t askedUs, uint64_t roundTripUs, uint64_t chosenUs) {
  return {"the input delay asked for, " + std::to_string(askedUs / 1000) +
              " ms, is below what a round trip of " + std::to_string(roundTripUs / 1000) +
              " ms needs: raised to " + std::to_string(chosenUs / 1000) + " ms",
          "Opoznienie " + std::to_string(askedUs / 1000) + " ms to za malo przy polaczeniu " +
              std::to_string(roundTripUs / 1000) + " ms tam i z powrotem: podniesione do " +
              std::to_string(chosenUs / 1000) + " ms"};
}

Said DelayNow(uint64_t delayUs, uint64_t roundTripUs) {
  // Both figures are rounded to the nearest millisecond, so the delay reads the same as in
  // DelayWords: 62 500 us gives 63.
  const std::string ms = std::to_string((delayUs + 500) / 1000);
  const std::string roundTrip = std::to_string((roundTripUs + 500) / 1000);
  return {
      "the input delay is now " + ms + " ms (round trip " + roundTrip + " ms)",
      "siec: opoznienie teraz " + ms + " ms (polaczenie " + roundTrip + " ms tam i z powrotem)"};
}

// The English is the bare reason. The Polish adds the opening and the full stop that PolishReason
// leaves out, so an unknown reason still ends as a complete sentence.
Said CannotStart(std::string_view why) {
  return {std::string(why), "Gra przez siec sie nie zaczela: " + PolishReason(why) + "."};
}

}  // namespace pc::net
