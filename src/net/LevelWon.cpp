// Who won each level of a match. Every player reports its own level's end;
// a completed quota claims the level. Ends of one level can cross (two
// players end it before either hears of the other): the host is the
// arbiter, and every peer credits the player it names (MsgLevelWon), so a
// level is won once and the standings read the same everywhere. The rules of
// the record: model/LevelWins.h.
#include <algorithm>

#include "game/Scene.h"
#include "net/NetPart.h"
#include "session/DXPlay.h"

namespace tw {
namespace {

TPlayer* BoatOf(const std::array<TPlayer*, 6>& players, uint32_t id) {
  for (TPlayer* p : players)
    if (p && id != 0 && static_cast<uint32_t>(p->PlayerId) == id) return p;
  return nullptr;
}

}  // namespace

void TNetPart::LevelEnded(uint16_t level, uint8_t reason) {
  TPlayer* me = LocalPlayer();
  if (!me) return;
  if (!SessionOpen()) {
    // A session that went away: nobody else to agree with.
    if (reason == LevelQuotaDone) {
      Sim.AddScore(me->Slot, level * 50);
      ++me->LevelsWon;
    }
    return;
  }
  TakeLevelEnd(DXPlay1->LocalPlayer().ID, level, reason, true);
}

void TNetPart::TakeLevelEnd(uint32_t player, uint16_t level, uint8_t reason, bool own) {
  const bool first = !Wins.FirstEnd(level);
  Wins.Ended(level, player, reason);
  if (IsHost()) {
    // The arbiter: the first end it takes decides the level.
    if (first && !Wins.Decided(level)) {
      CreditLevel(level, reason == LevelQuotaDone ? player : 0);
      Wins.Decide(level);
      SendLevelWon(level);
    }
    return;
  }
  // Until the host's word: the first claim taken here. At the standings a
  // claim of another player waits for the word (it may be a stale one).
  if (reason != LevelQuotaDone || Wins.Winner(level) || (GameEnded && !own)) return;
  CreditLevel(level, player);
}

void TNetPart::NetLevelWon(uint32_t winner, uint16_t level) {
  if (level > LevelsToPlay) return;
  CreditLevel(level, winner);
  Wins.Decide(level);
}

void TNetPart::CreditLevel(uint16_t level, uint32_t player) {
  const std::optional<uint32_t> held = Wins.Winner(level);
  if (held == player) return;
  Wins.Credit(level, player);
  // Every peer counts the levels each player won; a player's score is its
  // own to add to and report (MsgScore), and its copies follow that.
  auto move = [&](uint32_t id, int sign) {
    TPlayer* p = BoatOf(Players, id);
    if (!p) return;  // nobody, or gone from the session
    p->LevelsWon = static_cast<uint8_t>(std::clamp(p->LevelsWon + sign, 0, 255));
    ResultsDirty = true;
    if (p != LocalPlayer()) return;
    Sim.AddScore(p->Slot, sign * level * 50);
    SendLong(MsgScore, 0, 0, p->Penalty, p->Score());
  };
  if (held) move(*held, -1);
  move(player, +1);
}

void TNetPart::SendLevelWon(uint16_t level) {
  const std::optional<uint32_t> w = Wins.Winner(level);
  if (!w || !Wins.Decided(level) || !SessionOpen()) return;
  uint8_t buf[LongSize];
  EncodeLong(buf, MsgLevelWon, 0, 0, 0, *w, level);
  DXPlay1->SendMessage(0, buf, sizeof buf);
}

void TNetPart::AnnounceLevelWins() {
  for (uint16_t level = 1; level <= LevelsToPlay; ++level) SendLevelWon(level);
}

void TNetPart::FollowHost() {
  if (!SessionOpen() || !InMatch()) return;
  const uint32_t host = HostId();
  if (host == Wins.Host) return;
  Wins.Host = host;
  if (!IsHost()) {
    // Its word may have been dropped here while the old host was still listed.
    SendShort(MsgReqWins);
    return;
  }
  // What the old host's word has not settled here, the first end this peer
  // took settles now; then everybody hears every word again.
  for (uint16_t level = 1; level <= LevelsToPlay; ++level) {
    const std::optional<LevelWins::End> end = Wins.FirstEnd(level);
    if (Wins.Decided(level) || !end) continue;
    CreditLevel(level, end->Reason == LevelQuotaDone ? end->Player : 0);
    Wins.Decide(level);
  }
  AnnounceLevelWins();
}

}  // namespace tw
