// A few session components on loopback, each recording what it was told.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "session/DXPlay.h"
#include "session/SessionNet.h"
#include "support/SessionTestKit.h"

namespace tw::test {

struct Peer {
  TDXPlay Play;
  std::vector<std::string> Log;  // "add:NAME", "del:NAME", "lost", "close"
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Messages;
  std::vector<size_t> ListedDuringDelete;  // list size seen inside OnDeletePlayer

  Peer(const std::string& guid, int port) {
    Play.GUID = guid;
    Play.TCPIPSetting.Port = port;
    Play.TCPIPSetting.HostName = "127.0.0.1";
    Play.BindAddress = "127.0.0.1";
    Play.Timing.SearchMs = 300;
    Play.SetProviderName(TDXPlay::TCPIPProvider);
    Play.OnAddPlayer = [this](const TDXPlayPlayer& p) { Log.push_back("add:" + p.Name); };
    Play.OnDeletePlayer = [this](const TDXPlayPlayer& p) {
      Log.push_back("del:" + p.Name);
      ListedDuringDelete.push_back(Play.Players().size());
    };
    Play.OnMessage = [this](const TDXPlayPlayer& from, const uint8_t* d, int n) {
      Messages.push_back({from.Name, std::vector<uint8_t>(d, d + n)});
    };
    Play.OnSessionLost = [this] { Log.push_back("lost"); };
    Play.OnClose = [this] { Log.push_back("close"); };
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (auto& p : Play.Players()) out.push_back(p.Name);
    return out;
  }
  bool Logged(const std::string& what) const { return std::find(Log.begin(), Log.end(), what) != Log.end(); }
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guid_ = session::UniqueGuid("0000");
    port_ = session::UniquePortBase();
  }

  Peer& Add(const std::string& tag = "") {
    peers_.push_back(std::make_unique<Peer>(guid_, port_));
    return *peers_.back();
  }

  void PumpAll() {
    for (auto& p : peers_) p->Play.Pump();
  }

  // Pumps every peer until `done` holds; false after `ms` without it.
  bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      PumpAll();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    PumpAll();
    return done();
  }

  // A joiner's own settings on this machine, on the one port `offset` past
  // the test's first, and the host's session as found at 127.0.0.1:port
  // (for joins made straight on the session layer).
  session::NetConfig LoopbackJoiner(int offset) const {
    session::NetConfig cfg;
    cfg.Guid = guid_;
    cfg.BindAddress = "127.0.0.1";
    cfg.BasePort = port_ + offset;
    cfg.PortSpan = 1;
    return cfg;
  }
  static session::FoundSession FoundAt(const Peer& host, int port) {
    session::FoundSession found;
    found.Name = "GAME";
    found.Host = {0x7F000001, static_cast<uint16_t>(port)};
    found.SessionId = TDXPlayTestAccess::SessionId(host.Play);
    return found;
  }

  // Creates a session on `host` and lets each of `joiners` search and join it.
  void Build(Peer& host, const std::vector<Peer*>& joiners, const std::string& session = "GAME") {
    host.Play.Open(session, "P0");
    int i = 1;
    for (Peer* j : joiners) {
      ASSERT_TRUE(Listed(*j, session));
      j->Play.JoinSession(session, "P" + std::to_string(i++));
      size_t want = j->Play.Players().size();
      ASSERT_TRUE(PumpUntil([&] { return host.Play.Players().size() == want; }));
    }
    ASSERT_TRUE(PumpUntil([&] {
      for (Peer* j : joiners)
        if (j->Play.Players().size() != joiners.size() + 1) return false;
      return host.Play.Players().size() == joiners.size() + 1;
    }));
  }

  // Searches (a few times, for lossy paths) until `session` is listed.
  static bool Listed(Peer& p, const std::string& session, int tries = 5) {
    for (int t = 0; t < tries; ++t) {
      auto names = p.Play.GetSessions();
      if (std::find(names.begin(), names.end(), session) != names.end()) return true;
    }
    return false;
  }

  std::string guid_;
  int port_ = 0;
  std::vector<std::unique_ptr<Peer>> peers_;
};

}  // namespace tw::test
