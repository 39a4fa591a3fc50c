// The lines a network duel says, in both languages: every kind has its English for standard
// error and its Polish for the player's screens, the Polish in the game's plain letters; the
// reasons the network layer gives in English get their own Polish words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/net/duel_words.h"

namespace {

using pc::net::Said;

// Builds one row for each form a line can take, among them both seats, a watcher, a listener with
// no address to give and a room with and without join words, then holds every row to the same
// rules. A new kind of line is covered only once it has a row here.
TEST(NetDuelWords, EveryLineHasBothLanguagesAndThePolishIsPlainAscii) {
  // One English reason shared by the rows that refuse or give up a caller or an entrant.
  const std::string why = "the other player did not answer a Ping within 5 s";
  // The kind only labels a row in failure output; the checks read nothing but the two texts. Every
  // text is built while the table is initialised, before the loop starts.
  const struct {
    const char* kind;
    Said said;
  } kLines[] = {
      {"waiting on a port", pc::net::WaitingOnPort(28475, {"10.0.0.2:28475", "[::1]:28475"})},
      {"waiting, no address", pc::net::WaitingOnPort(28475, {})},
      {"joining", pc::net::JoiningAt("10.0.0.2")},
      {"the relay", pc::net::ConnectingToRelay("relay.example:28476")},
      {"the room, the window's", pc::net::RoomOpened("KATREWZ", "--join KATREWZ --relay r")},
      {"the room, the page's", pc::net::RoomOpened("KATREWZ", "")},
      {"connected, left", pc::net::Connected(false, pc::net::Seat::kLeft, 150'000, 201'300)},
      {"connected, right", pc::net::Connected(false, pc::net::Seat::kRight, 150'000, 201'300)},
      {"watching", pc::net::Connected(true, pc::net::Seat::kLeft, 150'000, 0)},
      {"connected to", pc::net::ConnectedTo("10.0.0.3:41234")},
      {"entered a room", pc::net::EnteredRoom("KATREWZ", false)},
      {"watching a room", pc::net::EnteredRoom("KATREWZ", true)},
      {"refused a caller", pc::net::RefusedCaller("10.0.0.3:41234", false, why)},
      {"gave a caller up", pc::net::RefusedCaller("10.0.0.3:41234", true, why)},
      {"refused an entrant", pc::net::RefusedEntrant(why)},
      {"the entrant left", pc::net::EntrantLeft()},
      {"the delay raised", pc::net::DelayRaised(20'000, 300'000, 200'000)},
      {"a failed join", pc::net::CannotStart("cannot reach '10.0.0.2': Connection refused")},
      {"given up", pc::net::CannotStart("the game was closed before the other player joined")},
  };
  for (const auto& line : kLines) {
    // Adds the row's kind to any failure below. The checks are EXPECTs, so one bad row does not
    // hide those after it.
    SCOPED_TRACE(line.kind);
    EXPECT_FALSE(line.said.en.empty());
    EXPECT_FALSE(line.said.pl.empty());
    // Catches a row whose English was copied into the Polish, which the two checks for empty text
    // would let through.
    EXPECT_NE(line.said.en, line.said.pl);
    EXPECT_TRUE(pc::net::PlainAscii(line.said.en)) << line.said.en;
    EXPECT_TRUE(pc::net::PlainAscii(line.said.pl)) << line.said.pl;
    // Only the English is held to a single line. The Polish of a room opened with join words spans
    // several, so PlainAscii has to accept a newline for that row to pass the check above.
    EXPECT_EQ(line.said.en.find('\n'), std::string::npos) << line.said.en;
  }
  // The other side of the rule: Polish letters outside ASCII are refused, here one typed directly
  // and one spelled as its two UTF-8 bytes.
  EXPECT_FALSE(pc::net::PlainAscii("opó\xc5\xbanienie"));
  // Being below 128 is not enough: a tab is ASCII and is still refused, though a newline passes.
  EXPECT_FALSE(pc::net::PlainAscii("tab\there"));
}

TEST(NetDuelWords, TheLinesSayWhatThePlayerNeeds) {
  // Two addresses, so that the separator shows: both languages join them with a comma and a space,
  // in the order given.
  const Said waiting = pc::net::WaitingOnPort(28475, {"10.0.0.2:28475", "[::1]:28475"});
  EXPECT_EQ(waiting.en,
            "waiting for the other player on port 28475 (give them 10.0.0.2:28475, [::1]:28475)");
  EXPECT_EQ(waiting.pl,
            "Czekam na drugiego gracza na porcie 28475 (podaj mu adres: 10.0.0.2:28475, "
            "[::1]:28475)");
  // Times go in as microseconds and come out as milliseconds: 150'000 reads 150 ms, and 201'300
  // keeps its tenth as 201.3 ms. The round trip appears in the English alone.
  const Said left = pc::net::Connected(false, pc::net::Seat::kLeft, 150'000, 201'300);
  EXPECT_EQ(left.en, "connected: the left player, input delay 150 ms (round trip 201.3 ms)");
  EXPECT_EQ(left.pl, "Polaczono: grasz LEWYM wojownikiem, opoznienie 150 ms");
  // The third argument is the delay now in force, 200'000 us shown as 200 ms. Only that fragment
  // is pinned, so the rest of the sentence can be reworded without touching this test.
  const Said raised = pc::net::DelayRaised(20'000, 300'000, 200'000);
  EXPECT_NE(raised.en.find("raised to 200 ms"), std::string::npos);
  EXPECT_NE(raised.pl.find("podniesione do 200 ms"), std::string::npos);
}

TEST(NetDuelWords, TheRoomsCodeStandsOnALineOfItsOwnSpacedOut) {
  // Letters stand one space apart and the two halves three. With an odd count the first half takes
  // the extra letter: seven split as 4 and 3, six as 3 and 3.
  EXPECT_EQ(pc::net::SpacedCode("KATREWZ"), "K A T R   E W Z");
  EXPECT_EQ(pc::net::SpacedCode("ABCDEF"), "A B C   D E F");
  const Said room = pc::net::RoomOpened("KATREWZ", "--join KATREWZ --relay r");
  EXPECT_EQ(room.en, "room KATREWZ: the other player joins with --join KATREWZ --relay r");
  std::vector<std::string> lines;
  // Splits the Polish at its newlines. The piece is stored before the test for the end, so the
  // last line, which has no newline after it, is kept too.
  for (std::size_t at = 0;;) {
    const std::size_t end = room.pl.find('\n', at);
    // On the last line end is npos, and npos - at is still at least the length that remains;
    // substr cuts the count to the end of the text.
    lines.push_back(room.pl.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // An ASSERT, because the checks below index up to lines[4] and would read past the vector if
  // there were fewer. Five lines mean exactly four newlines.
  ASSERT_EQ(lines.size(), 5u) << room.pl;
  // The code is indented by eight spaces, with an empty line above and below it.
  EXPECT_EQ(lines[2], "        K A T R   E W Z");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[3], "");
  EXPECT_NE(lines[4].find("--join KATREWZ --relay r"), std::string::npos);
  // The page shows the code large in its room panel: one line.
  EXPECT_EQ(pc::net::RoomOpened("KATREWZ", "").pl.find('\n'), std::string::npos);
}

// Several rows differ from another mainly in who is speaking or in what is wrapped around the
// reason, and must still get different words. A connection closed by the other player, for
// example, is the other computer's doing, but with "the relay: " in front it is the relay's. When
// adding a reason, keep such neighbours apart; the last row pins the general words for a text that
// matches nothing.
TEST(NetDuelWords, TheReasonsOfTheNetworkLayerHaveTheirPolish) {
  const struct {
    const char* en;
    const char* pl;
  } kReasons[] = {
      {"--join: cannot reach '127.0.0.1:5': Connection refused (no game is open there, or it has "
       "begun with another player)",
       "nikt tam nie czeka na gre: nie otwarto jej albo juz sie zaczela"},
      {"--relay: cannot reach '127.0.0.1:5': Connection refused",
       "nikt tam nie odpowiada (polaczenie odrzucone)"},
      {"--join: cannot reach 'KATREWZ': Name or service not known; KATREWZ looks like a room's "
       "code: add --relay HOST",
       "kod pokoju idzie z adresem przekaznika (--relay)"},
      {"the relay refused: room KATREWZ: its duel has started; the room is full: --watch KATREWZ "
       "with the same --relay watches its duel",
       "pokoj jest pelny; jego pojedynek mozna ogladac"},
      {"--join: 'KATBEWZ' is not a room code: room codes never use B (a code is 7 letters of "
       "ACEGHJKLMRSTUWZ)",
       "kody pokoi nie maja takich liter; kod to 7 liter sposrod ACEGHJKLMRSTUWZ"},
      {"--join: 'KAT' is not a room code (7 letters of ACEGHJKLMRSTUWZ)",
       "to nie jest kod pokoju; kod to 7 liter sposrod ACEGHJKLMRSTUWZ"},
      {"cannot reach 'nowhere.invalid': Name or service not known",
       "nie ma komputera o tej nazwie"},
      {"cannot reach '10.1.1.1': no answer within 10 s", "nie mozna polaczyc sie z tym komputerem"},
      {"cannot reach 'a': the connection was given up", "gra zostala zamknieta"},
      {"the other player refused the game: the game has begun with another player",
       "gra juz sie zaczela z innym graczem"},
      {"the other player refused the game: the game is busy with 16 connections",
       "gra ma teraz za duzo polaczen; sprobuj za chwile"},
      {"the other player cannot play: the machines differ: the build, 'a' here, 'b' there",
       "komputery maja rozne wersje gry"},
      {"the machines differ: the data file SPRITES.DAT (sum 1 here, 2 there)",
       "komputery maja rozne pliki danych gry"},
      {"the machines differ: the heap, 1 bytes here, 2 bytes there",
       "komputery sa ustawione inaczej (pamiec)"},
      {"nothing came from the other player for 10 s", "drugi komputer nic nie przyslal"},
      {"the relay refused: no room KATREWZ", "nie ma pokoju o tym kodzie"},
      {"the relay refused: the relay is shutting down", "przekaznik konczy prace"},
      {"the relay closed the room: room KATREWZ closed: the player who opened it left",
       "przekaznik zamknal pokoj"},
      {"the connection to the relay was lost: Connection reset by peer",
       "polaczenie z przekaznikiem zostalo zerwane"},
      {"the game was closed before the other player joined", "gra zostala zamknieta"},
      // The page's link to the relay, and the native programs'.
      {"cannot reach the relay at ws://127.0.0.1:5/relay",
       "nie mozna polaczyc sie z przekaznikiem"},
      {"the relay: the other player closed the connection", "przekaznik zamknal polaczenie"},
      {"the relay: the other player sent a bad frame: frame type 238 is unknown",
       "przekaznik odpowiada niezgodnie z gra"},
      {"the connection to the relay was lost: the connection to the relay failed: Connection "
       "reset by peer",
       "polaczenie z przekaznikiem zostalo zerwane"},
      {"the other player closed the connection", "drugi komputer zamknal polaczenie"},
      {"the connection failed: Broken pipe", "polaczenie zostalo zerwane"},
      {"nobody joined the game within 30 s", "nikt nie dolaczyl na czas"},
      {"the other player left: the other player closed the game", "drugi gracz wyszedl"},
      {"something nobody wrote down", "blad polaczenia"},
  };
  for (const auto& reason : kReasons) {
    // The whole Polish text is compared, so addresses, room codes and system errors from the
    // English must not leak into it.
    EXPECT_EQ(pc::net::PolishReason(reason.en), reason.pl) << reason.en;
    EXPECT_TRUE(pc::net::PlainAscii(pc::net::PolishReason(reason.en)));
  }
  // CannotStart puts its own opening before the translated reason and a full stop after it, which
  // is why the reasons in the table end without one.
  EXPECT_EQ(pc::net::CannotStart("nobody joined the game within 30 s").pl,
            "Gra przez siec sie nie zaczela: nikt nie dolaczyl na czas.");
}

}  // namespace
