/*
 * Turns search datagrams, introducer and punch datagrams and the packets of the player links into
 * structs and back, and reads the outline of raw ENet datagrams. Nothing is kept between calls:
 * what a function returns depends on its arguments alone. An encoder and the parser of the same
 * packet must write and read the same fields in the same order, so a change to one needs the other
 * changed too. Relayed packets are built in two layers, a body from EncodeRelayBody and then the
 * type and peer from EncodeRelay, and ParsePacket takes both layers apart in one call.
 */
#include "session/SessionParse.h"

#include <cstring>

#include <cctype>

#include "session/SipHash.h"

namespace tw::session {

// Compares without regard to letter case. The size check comes first so that b[i] exists for every
// i; the casts keep bytes above 127 from reaching toupper as negative values, which it does not
// allow.
bool SameGuid(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Looks at the magic alone: a datagram that passes may still fail in ParseQuery.
bool IsQuery(const uint8_t* data, size_t size) {
  return data && size >= 4 && std::memcmp(data, kQueryMagic, 4) == 0;
}

// Bytes after the Guid are accepted, because EncodeQuery pads with zeros. When the result is
// false, `out` may already be partly filled and must not be used.
bool ParseQuery(const uint8_t* data, size_t size, SearchQuery& out) {
  Reader r(data, size);
  r.Magic(kQueryMagic);
  out.Version = r.U8();
  out.Nonce = r.U32();
  out.Guid = r.Text();
  return r.Ok();
}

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
  std::vector<uint8_t> out = w.Data();
  // Short queries grow to kQuerySize with zeros; one that is already longer goes out whole, never
  // cut.
  if (out.size() < kQuerySize) out.resize(kQuerySize, 0);
  return out;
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

// Tells by the magic only. Beacons and intents count here too, although ParseIntroducerNote takes
// neither, so a true result does not mean that the datagram can be parsed.
bool IsTraversalDatagram(const uint8_t* data, size_t size) {
  if (!data || size < 4) return false;
  for (const char* m : {kSeenMagic, kIntroduceMagic, kCookieMagic, kPunchMagic, kBeaconMagic, kIntentMagic})
    if (std::memcmp(data, m, 4) == 0) return true;
  return false;
}

// Takes exact lengths only: 11 bytes for a seen note, 13 for a cookie, 27 for an introduction.
// Seen's magic sets no type, so the type a fresh note starts with must stay the one meant for it.
// An introduction's Value is its tag, read here but not compared; IntroductionTag computes the
// value to hold it against.
bool ParseIntroducerNote(const uint8_t* data, size_t size, IntroducerNote& out) {
  if (!data || size < 4) return false;
  out = {};
  if (std::memcmp(data, kIntroduceMagic, 4) == 0)
    out.Type = IntroducerNote::Introduce;
  else if (std::memcmp(data, kCookieMagic, 4) == 0)
    out.Type = IntroducerNote::Cookie;
  else if (std::memcmp(data, kSeenMagic, 4) != 0)
    return false;
  Reader r(data + 4, size - 4);
  if (r.U8() != kIntroducerVersion) return false;
  if (out.Type == IntroducerNote::Cookie) {
    out.Value = r.U64();
    return r.Ok() && r.AtEnd();
  }
  if (out.Type == IntroducerNote::Introduce) out.SessionId = r.U64();
  out.Ip = r.U32();
  out.Port = r.U16();
  if (out.Type == IntroducerNote::Introduce) out.Value = r.U64();
  return r.Ok() && r.AtEnd() && out.Ip != 0 && out.Port != 0;
}

uint64_t IntroductionTag(const std::string& ticket, uint64_t sessionId, uint32_t ip, uint16_t port) {
  // The key of SipHash-2-4 is 16 bytes, taken from the start of the ticket; a shorter ticket would
  // be read past its end. Characters after the sixteenth do not change the tag.
  if (ticket.size() < 16) return 0;
  Writer w;
  w.U64(sessionId);
  w.U32(ip);
  w.U16(port);
  return SipHash24(reinterpret_cast<const uint8_t*>(ticket.data()), w.Data().data(), w.Data().size());
}

std::vector<uint8_t> EncodeIntroduction(const std::string& ticket, uint64_t sessionId, uint32_t ip, uint16_t port) {
  Writer w;
  w.Bytes(kIntroduceMagic, 4);
  w.U8(kIntroducerVersion);
  w.U64(sessionId);
  w.U32(ip);
  w.U16(port);
  w.U64(IntroductionTag(ticket, sessionId, ip, port));
  return w.Data();
}

std::vector<uint8_t> EncodeBeacon(const std::string& ticket) {
  Writer w;
  w.Bytes(kBeaconMagic, 4);
  w.U8(kIntroducerVersion);
  w.Text(ticket);
  return w.Data();
}

// 13 bytes, the same size as the cookie note ParseIntroducerNote reads.
std::vector<uint8_t> EncodeIntent(uint64_t sessionId) {
  Writer w;
  w.Bytes(kIntentMagic, 4);
  w.U8(kIntroducerVersion);
  w.U64(sessionId);
  return w.Data();
}

std::vector<uint8_t> EncodeIntent(uint64_t sessionId, uint64_t cookie) {
  Writer w;
  w.Bytes(kIntentMagic, 4);
  w.U8(kIntroducerVersion);
  w.U64(sessionId);
  w.U64(cookie);
  // With these eight bytes the intent is 4 + 1 + 8 + 8 + 8 = 29 bytes, so it is not smaller than
  // the introduction.
  w.U64(0);  // padding: the introduction this causes is 27 bytes
  return w.Data();
}

std::vector<uint8_t> EncodePunch(uint64_t sessionId) {
  Writer w;
  w.Bytes(kPunchMagic, 4);
  w.U64(sessionId);
  return w.Data();
}

bool ParsePunch(const uint8_t* data, size_t size, uint64_t& sessionId) {
  if (!data || size != 12 || std::memcmp(data, kPunchMagic, 4) != 0) return false;
  Reader r(data + 4, size - 4);
  sessionId = r.U64();
  return r.Ok() && sessionId != 0;
}

// HasType says that a type byte was there, Ok that the rest holds for that type; fields are
// meaningful only with Ok. Game payloads are not copied: Payload points into `data`, which must
// outlive the packet's use.
Packet ParsePacket(const uint8_t* data, size_t size) {
  Packet p;
  Reader r(data, size);
  p.Type = r.U8();
  if (!r.Ok()) return p;
  p.HasType = true;
  switch (p.Type) {
    case kGame:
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
      for (uint8_t& b : w.Secret) b = r.U8();
      w.Id = r.U32();
      w.MaxPlayers = r.U8();
      w.SessionName = r.Text();
      const int count = r.U8();
      // The count is the sender's word, up to 255, so the loop also stops at the first failed
      // read. The entry that failed is still appended, but r.Ok() below then refuses the whole
      // welcome.
      for (int i = 0; i < count && r.Ok(); ++i) {
        RosterEntry e;
        e.Id = r.U32();
        e.Name = r.Text();
        e.Ip = r.U32();
        e.Port = r.U16();
        w.Roster.push_back(std::move(e));
      }
      // The empty check must stay before Roster[0]. The first entry has to carry address 0, and no
      // entry may have ID 0 or the ID given to the newcomer.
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
    case kIntroduce:
      p.Introduce.Id = r.U32();
      p.Introduce.Ip = r.U32();
      p.Introduce.Port = r.U16();
      p.Ok = r.Ok() && p.Introduce.Id != 0 && p.Introduce.Ip != 0 && p.Introduce.Port != 0;
      break;
    case kRelay:
    case kRelayed: {
      RelayPacket& q = p.Relay;
      q.Peer = r.U32();
      q.Kind = r.U8();
      q.Seq = r.U32();
      p.Ok = r.Ok() && q.Peer != 0;
      // Leaves the outer switch, so a packet with a broken head or peer 0 never gets to its kind.
      if (!p.Ok) break;
      switch (q.Kind) {
        case kRelayHello:
          q.Hello.SessionId = r.U64();
          q.Hello.Id = r.U32();
          q.Hello.Name = r.Text();
          p.Ok = r.Ok() && q.Seq != 0;
          break;
        case kRelayGame:
          p.Ok = q.Seq != 0 && r.Left() >= 4 && r.Left() <= kMaxGamePayload;
          if (p.Ok) {
            q.Payload = r.Here();
            q.PayloadSize = r.Left();
          }
          break;
        case kRelayBye:
          p.Ok = q.Seq != 0;
          break;
        case kRelayIntroduce:
          q.Introduce.Id = r.U32();
          q.Introduce.Ip = r.U32();
          q.Introduce.Port = r.U16();
          // Unlike a direct kIntroduce, address and port may be 0 here; only the ID and the
          // sequence number must be set.
          p.Ok = r.Ok() && q.Seq != 0 && q.Introduce.Id != 0;
          break;
        // Carries nothing beyond the head, so Ok stays true from the check above, and a Seq of 0
        // passes for this kind alone.
        case kRelayAck:
          break;
        default:
          p.Ok = false;
      }
      break;
    }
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
  w.Bytes(p.Secret.data(), p.Secret.size());
  w.U32(p.Id);
  w.U8(p.MaxPlayers);
  w.Text(p.SessionName);
  // The count travels as one byte, so the roster must not exceed 255 entries: 256 would be written
  // as 0 with the entries still following.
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

// Without a type byte, so the same ten bytes serve behind kIntroduce and as the payload of a
// kRelayIntroduce body.
std::vector<uint8_t> EncodeIntroduceBody(const IntroducePacket& p) {
  Writer w;
  w.U32(p.Id);
  w.U32(p.Ip);
  w.U16(p.Port);
  return w.Data();
}

std::vector<uint8_t> EncodeIntroduce(const IntroducePacket& p) {
  std::vector<uint8_t> out{kIntroduce};
  const std::vector<uint8_t> body = EncodeIntroduceBody(p);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Null `hello` or `payload` simply adds nothing. The peer is left out, so a body can be kept and
// wrapped for whichever route it takes: 100 game bytes make a body of 105, and EncodeRelay brings
// it to 110.
std::vector<uint8_t> EncodeRelayBody(uint8_t kind, uint32_t seq, const HelloPacket* hello, const uint8_t* payload,
                                     size_t size) {
  Writer w;
  w.U8(kind);
  w.U32(seq);
  if (hello) {
    w.U64(hello->SessionId);
    w.U32(hello->Id);
    w.Text(hello->Name);
  }
  if (payload) w.Bytes(payload, size);
  return w.Data();
}

std::vector<uint8_t> EncodeRelay(uint8_t type, uint32_t peer, const std::vector<uint8_t>& body) {
  Writer w;
  w.U8(type);
  w.U32(peer);
  w.Bytes(body.data(), body.size());
  return w.Data();
}

namespace {
// ENet 1.3's commands: their fixed sizes by number, and where a command that
// carries data keeps its data length (0: it carries none).
constexpr size_t kEnetCommandSize[13] = {0, 8, 48, 44, 8, 4, 6, 8, 24, 8, 12, 16, 24};
constexpr size_t kEnetDataLengthAt[13] = {0, 0, 0, 0, 0, 0, 4, 6, 6, 6, 0, 0, 6};
constexpr uint8_t kEnetConnect = 2, kEnetVerifyConnect = 3, kEnetSendFragment = 8, kEnetSendUnreliableFragment = 12;

// Reads n bytes, most significant first: 0x12 0x34 gives 0x1234. The caller makes sure they are
// there, and n is at most 4.
uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Calls visit(command, the bytes at the command) for each
// command of an ENet datagram in turn until visit returns true; the peer
// number the header names, or nullopt when the datagram is not ENet's to
// read (compressed, cut short, an unknown command).
template <class Visit>
std::optional<uint16_t> WalkEnet(const uint8_t* data, size_t size, Visit visit) {
  if (!data || size < 2) return std::nullopt;
  const uint32_t peerField = Be(data, 2);
  if (peerField & 0x4000) return std::nullopt;  // compressed: not ours to read
  // The top bit says that a two-byte sent time follows the peer field. For 0x9005 the commands
  // start at 4 and the peer is 5; the session bits (0x3000) are masked away.
  size_t at = (peerField & 0x8000) ? 4 : 2;
  const auto peer = static_cast<uint16_t>(peerField & 0x0FFF);
  while (at + 4 <= size) {
    const uint8_t command = data[at] & 0x0F;
    if (command == 0 || command >= 13) return std::nullopt;
    const size_t fixed = kEnetCommandSize[command];
    // Checked before the length field is read and before visit runs, so a visitor may read
    // anywhere within the command's fixed size. The loop condition keeps `size - at` from
    // wrapping.
    if (size - at < fixed) return std::nullopt;
    size_t length = fixed;
    if (kEnetDataLengthAt[command] != 0) length += Be(data + at + kEnetDataLengthAt[command], 2);
    // Comes before the check of the data's length: a visitor sees a command whose data is cut
    // short, and once it returns true the rest goes unchecked.
    if (visit(command, data + at)) return peer;
    if (size - at < length) return std::nullopt;
    at += length;
  }
  return peer;
}
}  // namespace

std::optional<uint16_t> OversizedFragmentPeer(const uint8_t* data, size_t size, size_t limit) {
  bool oversized = false;
  const auto peer = WalkEnet(data, size, [&](uint8_t command, const uint8_t* at) {
    // Offset 16 holds the length of the whole message the fragment belongs to. The command is
    // tested first because most others are too short to have bytes there.
    oversized = (command == kEnetSendFragment || command == kEnetSendUnreliableFragment) && Be(at + 16, 4) > limit;
    return oversized;
  });
  return oversized ? peer : std::nullopt;
}

// Gives nullopt for a datagram WalkEnet cannot read, but a head with HasConnect false for one that
// merely carries no connect; its Peer is valid then too.
std::optional<EnetConnectHead> ReadEnetConnect(const uint8_t* data, size_t size) {
  EnetConnectHead head;
  bool found = false;
  const auto peer = WalkEnet(data, size, [&](uint8_t command, const uint8_t* at) {
    if (command != kEnetConnect && command != kEnetVerifyConnect) return false;
    head.Verify = command == kEnetVerifyConnect;
    std::memcpy(&head.ConnectId, at + 40, 4);  // the same place in both, kept as ENet keeps it
    return found = true;
  });
  if (!peer) return std::nullopt;
  head.Peer = *peer;
  head.HasConnect = found;
  return head;
}

}  // namespace tw::session
