/*
 * Turns search datagrams and link packets into structs and back. An encoder writes fields through
 * a Writer in the same order in which the matching parser reads them through a Reader, so a change
 * to one side needs the same change on the other. Reads are not checked one by one; the parsers
 * ask the Reader afterwards whether they held. Datagrams begin with a four-byte magic, link
 * packets with a type byte that picks the layout.
 */
#include "platform/SessionParse.h"

#include <cctype>

namespace tw::session {

bool SameGuid(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // before the call.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool IsQuery(const uint8_t* data, size_t size) {
  // The null and size tests come first, so memcmp never reads past a short datagram.
  return data && size >= 4 && std::memcmp(data, kQueryMagic, 4) == 0;
}

bool ParseQuery(const uint8_t* data, size_t size, SearchQuery& out) {
  Reader r(data, size);
  r.Magic(kQueryMagic);
  out.Version = r.U8();
  out.Nonce = r.U32();
  out.Guid = r.Text();
  return r.Ok();
}

// A wrong magic leaves out untouched, but a datagram cut short may leave it partly filled, so use
// out only when this returns true.
bool ParseAnswer(const uint8_t* data, size_t size, SearchAnswer& out) {
  Reader r(data, size);
  if (!r.Magic(kAnswerMagic)) return false;
  out.Version = r.U8();
  out.Nonce = r.U32();
  out.Guid = r.Text();
  out.SessionId = r.U64();
  out.Players = r.U8();
  out.MaxPlayers = r.U8();
  out.Name = r.Text();
  return r.Ok();
}

std::vector<uint8_t> EncodeQuery(const SearchQuery& q) {
  Writer w;
  w.Bytes(kQueryMagic, 4);
  w.U8(q.Version);
  w.U32(q.Nonce);
  w.Text(q.Guid);
  return w.Data();
}

std::vector<uint8_t> EncodeAnswer(const SearchAnswer& a) {
  Writer w;
  w.Bytes(kAnswerMagic, 4);
  w.U8(a.Version);
  w.U32(a.Nonce);
  w.Text(a.Guid);
  w.U64(a.SessionId);
  w.U8(a.Players);
  w.U8(a.MaxPlayers);
  w.Text(a.Name);
  return w.Data();
}

// Fields read before a failure stay in the result, so check Ok before using a body. Payload stays
// null unless a game packet passes its size test.
Packet ParsePacket(const uint8_t* data, size_t size) {
  Packet p;
  Reader r(data, size);
  p.Type = r.U8();
  if (!r.Ok()) return p;
  p.HasType = true;
  switch (p.Type) {
    case kGame:
      // The type byte is already consumed here: a 5-byte packet leaves 4 and passes, a 4-byte one
      // leaves 3 and fails.
      p.Ok = r.Left() >= 4 && r.Left() <= kMaxGamePayload;
      if (p.Ok) {
        p.Payload = r.Here();
        p.PayloadSize = r.Left();
      }
      break;
    case kJoin:
      p.Join.Version = r.U8();
      p.Join.Guid = r.Text();
      p.Join.SessionId = r.U64();
      p.Join.Name = r.Text();
      p.Ok = r.Ok();
      break;
    case kWelcome: {
      WelcomePacket& w = p.Welcome;
      w.SessionId = r.U64();
      w.Id = r.U32();
      w.MaxPlayers = r.U8();
      w.SessionName = r.Text();
      const int count = r.U8();
      // Stopping at the first failed read keeps a large count in a short packet from growing the
      // roster with empty entries.
      for (int i = 0; i < count && r.Ok(); ++i) {
        RosterEntry e;
        e.Id = r.U32();
        e.Name = r.Text();
        e.Ip = r.U32();
        e.Port = r.U16();
        w.Roster.push_back(std::move(e));
      }
      // The empty test must stay ahead of Roster[0]. With Id 3, roster ids 1 and 2 pass, while 1
      // and 3 fail.
      bool sane = r.Ok() && w.Id != 0 && !w.Roster.empty() && w.Roster[0].Ip == 0;
      for (const RosterEntry& e : w.Roster) sane = sane && e.Id != 0 && e.Id != w.Id;
      p.Ok = sane;
      break;
    }
    case kHello:
      p.Hello.SessionId = r.U64();
      p.Hello.Id = r.U32();
      p.Hello.Name = r.Text();
      p.Ok = r.Ok();
      break;
    default:
      break;
  }
  return p;
}

std::vector<uint8_t> EncodeJoin(const JoinPacket& p) {
  Writer w;
  w.U8(kJoin);
  w.U8(p.Version);
  w.Text(p.Guid);
  w.U64(p.SessionId);
  w.Text(p.Name);
  return w.Data();
}

std::vector<uint8_t> EncodeWelcome(const WelcomePacket& p) {
  Writer w;
  w.U8(kWelcome);
  w.U64(p.SessionId);
  w.U32(p.Id);
  w.U8(p.MaxPlayers);
  w.Text(p.SessionName);
  // The count goes ahead of the entries because ParsePacket needs it to know how many to read.
  w.U8(static_cast<uint8_t>(p.Roster.size()));
  for (const RosterEntry& e : p.Roster) {
    w.U32(e.Id);
    w.Text(e.Name);
    w.U32(e.Ip);
    w.U16(e.Port);
  }
  return w.Data();
}

std::vector<uint8_t> EncodeHello(const HelloPacket& p) {
  Writer w;
  w.U8(kHello);
  w.U64(p.SessionId);
  w.U32(p.Id);
  w.Text(p.Name);
  return w.Data();
}

std::vector<uint8_t> EncodeGame(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size + 1);
  out.push_back(kGame);
  out.insert(out.end(), data, data + size);
  return out;
}

}  // namespace tw::session
