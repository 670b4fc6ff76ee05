// Several game forms in one process, each with its own session component on
// loopback (a GUID and a port range of the test alone), plus bare session
// components ("probes") that send raw payloads and record what they receive.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/Scene.h"
#include "session/DXPlay.h"
#include "support/SessionTestKit.h"
#include "support/Harness.h"

namespace tw::test {

using session::LoopbackOnly;

struct NetForm {
  TDXPlay Play;
  MessageTally Tally;
  Harness H;

  NetForm(const std::string& guid, int port, const std::string& player, bool offscreen = false)
      : H(Options(offscreen)) {
    LoopbackOnly(Play, guid, port);
    Tally.Attach(Play);
    H->DXPlay1 = &Play;
    H->WireSession();
    H->ConfigRec.PlayerName.Set(player);
    H->ConfigRec.SessionName.Set("GAME");
    H->ConfigRec.LevelsStr.Set("5");
  }
  static HarnessOptions Options(bool offscreen) {
    HarnessOptions o;
    o.Offscreen = offscreen;  // by default texts are recorded, nothing is drawn
    return o;
  }
  TestForm& F() { return H.F(); }
  TestForm* operator->() { return &H.F(); }
  TPlayer* Slot(int i) { return F().Players[static_cast<size_t>(i)]; }
  std::string SlotName(int i) { return Slot(i) ? Slot(i)->Name : "-"; }
};

using Probe = session::HostileMember;

class NetFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guid_ = session::UniqueGuid("1111");
    port_ = session::UniquePortBase();
  }

  NetForm& AddForm(const std::string& player, bool offscreen = false) {
    forms_.push_back(std::make_unique<NetForm>(guid_, port_, player, offscreen));
    NetForm* me = forms_.back().get();
    // While a form waits in its join, the others go on answering.
    me->F().OnJoinWait = [this, me] {
      for (auto& f : forms_)
        if (f.get() != me) f->F().PumpSession();
      for (auto& p : probes_) p->Play.Pump();
    };
    return *me;
  }
  Probe& AddProbe() {
    probes_.push_back(std::make_unique<Probe>(guid_, port_));
    return *probes_.back();
  }

  void PumpAll() {
    for (auto& f : forms_) f->F().PumpSession();
    for (auto& p : probes_) p->Play.Pump();
  }
  // Pumps until every game message sent between the forms' sessions has been
  // delivered: the forms then see one another with no network delay.
  bool Settle(int ms = 8000) { return PumpUntil([&] { return Delivered(); }, ms); }
  bool Delivered() const {
    for (auto& p : forms_)
      for (auto& q : forms_) {
        const TDXPlay* from = p->F().DXPlay1;
        const TDXPlay* to = q->F().DXPlay1;
        if (p == q || !from || !to || !from->Opened() || !to->Opened()) continue;
        const uint32_t toId = to->LocalPlayer().ID, fromId = from->LocalPlayer().ID;
        auto lists = [](const TDXPlay* s, uint32_t id) {
          return std::any_of(s->Players().begin(), s->Players().end(), [&](auto& pl) { return pl.ID == id; });
        };
        if (lists(from, toId) && lists(to, fromId) && p->Tally.SentTo(*from, toId) > q->Tally.TakenFrom(*to, fromId))
          return false;
      }
    return true;
  }
  bool PumpUntil(const std::function<bool()>& done, int ms = 8000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      PumpAll();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    PumpAll();
    return done();
  }

  // Main menu -> lobby (the top button, "MP", is selected at start).
  static void EnterLobby(NetForm& f) {
    f.H.Press(vk::Return);
    ASSERT_EQ(f.F().CurScreen, "MP");
  }
  // Lobby -> room as the host (selection 2 is CREATE).
  void Host(NetForm& f) {
    EnterLobby(f);
    f.H.Press(vk::Return);
    ASSERT_EQ(f.F().CurScreen, "MP2");
  }
  // Lobby -> room by joining the first listed session (Down from CREATE is JOIN).
  void Join(NetForm& f, size_t players) {
    EnterLobby(f);
    for (int t = 0; t < 3 && f.F().SessionSel == 255; ++t) {  // refresh, should a search come back empty
      f.F().MenuSel = 5;
      f.F().LobbyClick();
      f.F().MenuSel = 2;
    }
    f.H.Press(vk::Down);
    f.H.Press(vk::Return);
    ASSERT_EQ(f.F().CurScreen, "MP2") << "sessions found " << f.F().DXPlay1->Sessions().size() << "; shown: "
                                      << (f.H.Desktop.Messages.empty() ? "-" : f.H.Desktop.Messages.back());
    ASSERT_TRUE(PumpUntil([&] {
      for (auto& g : forms_)
        if (g->F().SessionOpen() && g->F().PlayerCount() != static_cast<int>(players)) return false;
      return true;
    })) << "after " << f.SlotName(0) << " joined: " << Lists();
  }
  // Who lists whom, form by form (for failure messages).
  std::string Lists() {
    std::string out;
    for (auto& g : forms_) {
      if (!g->F().SessionOpen()) continue;
      out += g->F().DXPlay1->LocalPlayer().Name + " lists";
      for (const auto& p : g->F().DXPlay1->Players()) out += " " + p.Name + "#" + std::to_string(p.ID);
      out += "; ";
    }
    return out;
  }

  std::string guid_;
  int port_ = 0;
  std::vector<std::unique_ptr<NetForm>> forms_;
  std::vector<std::unique_ptr<Probe>> probes_;
};

}  // namespace tw::test
