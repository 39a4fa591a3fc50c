#include "hosts/net/duel_words.h"

namespace pc::net {

namespace {

std::string SeatName(int seat, bool capital) {
  if (seat == 1) return capital ? "Prawy gracz" : "prawy gracz";
  if (seat == 0) return capital ? "Lewy gracz" : "lewy gracz";
  return capital ? "Jeden z graczy" : "jeden z graczy";
}

}  // namespace

std::string EndWords(EndCause cause, bool watching, int seat) {
  const std::string who = watching ? SeatName(seat, true) : "Drugi gracz";
  switch (cause) {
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
  return "Gra przez siec sie skonczyla.";
}

std::string WhoWords(bool watching, Seat seat) {
  if (watching) return "Ogladasz pojedynek przez siec.";
  return seat == Seat::kLeft ? "Gra przez siec: grasz LEWYM wojownikiem (Gracz 1)."
                             : "Gra przez siec: grasz PRAWYM wojownikiem (Gracz 2).";
}

std::string OptionsHint(bool watching, Seat seat) {
  if (watching) return "Opcje ustawia lewy gracz.";
  return seat == Seat::kLeft
             ? "Opcje ustawiasz ty: dla obu graczy wybierz \"Kontrola: Czlowiek\"."
             : "Opcje ustawia drugi gracz: dla ciebie musi wybrac \"Kontrola: Czlowiek\".";
}

std::string DelayWords(uint64_t delayUs) {
  return "siec: opoznienie " + std::to_string((delayUs + 500) / 1000) + " ms";
}

}  // namespace pc::net
