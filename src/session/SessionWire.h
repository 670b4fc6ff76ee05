// Byte-level helpers of the session protocol (docs/protocol.md): little-endian
// writers and a bounds-checked reader. Nothing here trusts a length it did not
// check: a short or broken datagram leaves the reader in the failed state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tw::session {

// 2: the game's level-bound messages carry their level.
// 3: members take only players the host introduced; the welcome carries the
//    session's secret; queries are padded (an answer is never larger).
constexpr uint8_t kProtocolVersion = 3;
// Every query is padded with zeros to this size, and a host answers only a
// query at least as long as its answer: a forged source gets no more bytes
// back than were sent in its name.
constexpr size_t kQuerySize = 256;
constexpr char kQueryMagic[4] = {'T', 'W', 'S', 'Q'};
constexpr char kAnswerMagic[4] = {'T', 'W', 'S', 'A'};

// First byte of every packet on a session link.
enum PacketType : uint8_t { kJoin = 1, kWelcome = 2, kHello = 3, kIntroduce = 4, kRelay = 5, kRelayed = 6, kGame = 16 };
// What a relayed packet carries from one end to the other (internet provider).
enum RelayKind : uint8_t { kRelayHello = 1, kRelayGame = 2, kRelayAck = 3, kRelayBye = 4, kRelayIntroduce = 5 };
// Datagrams between a session socket and the directory's introducer, and the
// punches that open a home router's way in for a player about to connect.
// 2: an intent is answered with a cookie the joiner echoes before the
//    directory passes it on; introductions carry a tag keyed by the ticket.
constexpr uint8_t kIntroducerVersion = 2;
constexpr char kBeaconMagic[4] = {'T', 'W', 'D', 'B'};
constexpr char kSeenMagic[4] = {'T', 'W', 'D', 'S'};
constexpr char kIntentMagic[4] = {'T', 'W', 'D', 'J'};
constexpr char kIntroduceMagic[4] = {'T', 'W', 'D', 'I'};
constexpr char kCookieMagic[4] = {'T', 'W', 'D', 'C'};
constexpr char kPunchMagic[4] = {'T', 'W', 'P', 'H'};
// The 32-bit data of an ENet connect: what the connecting side wants.
enum ConnectKind : uint32_t { kConnectJoin = 1, kConnectMesh = 2 };
// The 32-bit data of an ENet disconnect: why a link ends.
enum LeaveReason : uint32_t {
  kLeaveTimeout = 0,
  kLeaveGraceful = 1,
  kRefuseFull = 2,
  kRefuseNoSession = 3,
  kRefuseMalformed = 4,
  kRefuseVersion = 5,
  kRefuseNotIntroduced = 6,  // a hello from a player the host has not introduced
  kRefuseTooLong = 7,        // a packet over kMaxPacket (or one ENet could not take)
};
// True for the reasons that say "you are not (or no longer) one of us".
constexpr bool IsRefusal(uint32_t reason) { return reason >= kRefuseFull && reason <= kRefuseTooLong; }
// The session's secret, handed to every member in its welcome: what only
// members hold (the directory's listing key is made from it).
constexpr size_t kSecretSize = 16;

// A game message is at most 12 bytes; anything over this cap is refused.
constexpr size_t kMaxGamePayload = 64;
// The largest packet a link accepts (a welcome with six long names is ~1.6 KB).
constexpr size_t kMaxPacket = 4096;
// Events waiting for the game; a peer that floods past this is dropped.
constexpr size_t kMaxInbox = 4096;
// Links that have not yet said who they are, at once: the oldest goes first.
constexpr size_t kMaxPendingLinks = 16;
constexpr size_t kMaxText = 255;

class Writer {
 public:
  void U8(uint8_t v) { buf_.push_back(v); }
  void U16(uint16_t v) { Le(v, 2); }
  void U32(uint32_t v) { Le(v, 4); }
  void U64(uint64_t v) { Le(v, 8); }
  void Bytes(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
  }
  // Length-prefixed text, cut to 255 bytes.
  void Text(const std::string& s) {
    size_t n = s.size() < kMaxText ? s.size() : kMaxText;
    U8(static_cast<uint8_t>(n));
    Bytes(s.data(), n);
  }
  const std::vector<uint8_t>& Data() const { return buf_; }

 private:
  void Le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> buf_;
};

class Reader {
 public:
  Reader(const void* p, size_t n) : p_(static_cast<const uint8_t*>(p)), n_(n) {}
  bool Ok() const { return ok_; }
  bool AtEnd() const { return pos_ == n_; }
  size_t Left() const { return n_ - pos_; }
  const uint8_t* Here() const { return p_ + pos_; }

  uint8_t U8() { return static_cast<uint8_t>(Le(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Le(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Le(4)); }
  uint64_t U64() { return Le(8); }
  bool Magic(const char (&m)[4]) {
    if (!Need(4)) return false;
    bool same = std::memcmp(p_ + pos_, m, 4) == 0;
    pos_ += 4;
    if (!same) ok_ = false;
    return same;
  }
  std::string Text() {
    size_t n = U8();
    if (!Need(n)) return {};
    std::string s(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
    return s;
  }

 private:
  bool Need(size_t k) {
    if (!ok_ || n_ - pos_ < k) {
      ok_ = false;
      return false;
    }
    return true;
  }
  uint64_t Le(int k) {
    if (!Need(static_cast<size_t>(k))) return 0;
    uint64_t v = 0;
    for (int i = 0; i < k; ++i) v |= static_cast<uint64_t>(p_[pos_ + i]) << (8 * i);
    pos_ += static_cast<size_t>(k);
    return v;
  }
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace tw::session
